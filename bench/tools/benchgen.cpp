// benchgen: writes the benchmark's inputs.
//
//   benchgen gatt SIZE OUT       the largest legal GATT description
//   benchgen hardware SIZE OUT   a hardware document with every element
//   benchgen blob SIZE SEED OUT  SIZE bytes of pseudo-random blob content
//
// SIZE 0 writes the document as it is. A larger SIZE pads it to that many
// bytes with content that the compilers read but that must not change their
// output: comments, text between elements, elements and attributes that are
// ignored, spread evenly over every place where the document allows them.
// A padded document therefore compiles to exactly the bytes of the unpadded
// one, which bench/run.sh checks.
//
// Everything is deterministic: the same arguments give the same file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A small deterministic generator (xorshift64*), so that the inputs are the
// same on every machine.
class Random
{
public:
    explicit Random(uint64_t seed) : state(seed * 2654435761u + 0x9E3779B97F4A7C15ull) {}
    uint64_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ull;
    }
    int below(int n) { return int(next() % uint64_t(n)); }

private:
    uint64_t state;
};

const char *const Words[] = {
    "sensor",  "value",    "notify",   "service",  "handle",  "client",   "bonded",  "flash",
    "radio",   "interval", "latency",  "timeout",  "module",  "battery",  "level",   "packet",
    "channel", "pairing",  "stack",    "device",   "board",   "revision", "note",    "the",
    "a",       "of",       "and",      "is",       "kept",    "read",     "written", "when",
    "after",   "before",   "every",    "second",   "sample",  "update",   "report",  "design",
};

// Words separated by blanks and line breaks, exactly `length` characters,
// none of which needs escaping in XML text, attributes or comments.
std::string prose(Random &random, size_t length, const std::string &indent)
{
    std::string text;
    text.reserve(length);
    size_t column = 0;
    while (text.size() < length) {
        std::string word = Words[random.below(int(std::size(Words)))];
        if (column > 72) {
            word = "\n" + indent + word;
            column = indent.size();
        } else if (!text.empty()) {
            word = " " + word;
        }
        column += word.size();
        text += word;
    }
    text.resize(length);
    if (!text.empty() && text.back() == '-')
        text.back() = 'x'; // a comment must not end in "--->"
    return text;
}

// Padding comes in pieces (a comment, a text, an ignored element) of one to
// three times this size, as far as a place's share allows: few and long
// pieces, since the compilers refuse documents of too many nodes, and a
// 100 MiB document must stay far below that limit like any legal one.
constexpr size_t MinUnit = 32 * 1024;

// Where padding may go, and in which forms.
enum class Slot {
    Comments, // between children that are read one by one: comments and text only
    Anything, // where unknown elements are ignored too
    Attribute // one ignored attribute on an element
};

// Writes a document, and the padding at each place that its writer offers.
// With a zero budget nothing is added; Pass 1 counts the places.
class Writer
{
public:
    Writer(size_t freeBudget, size_t attributeBudget)
        : freeBudget(freeBudget), attributeBudget(attributeBudget), random(7) {}

    std::string text;
    int freeSlots = 0;
    int attributeSlots = 0;

    Writer &operator<<(const std::string &s)
    {
        text += s;
        return *this;
    }

    // Padding at a place between elements, at the given indentation.
    void pad(Slot slot, const std::string &indent)
    {
        if (slot == Slot::Attribute) {
            ++attributeSlots;
            // ` note="` and `"`: 8 characters around the prose.
            if (attributeBudget >= 9)
                text += " note=\"" + prose(random, attributeBudget - 8, indent + "      ") + "\"";
            return;
        }
        ++freeSlots;
        size_t left = freeBudget;
        int kind = 0;
        while (left > 0) {
            const size_t unit = std::min(left, MinUnit + size_t(random.below(int(2 * MinUnit))));
            std::string piece;
            const int form = slot == Slot::Anything ? kind % 3 : kind % 2;
            if (left < 64 || form == 0) {
                piece = comment(left < 64 ? left : unit, indent);
            } else if (form == 1) {
                piece = "\n" + indent + prose(random, unit > 2 * indent.size() + 2 ? unit - indent.size() - 1 : 1,
                                              indent);
            } else {
                piece = element(unit, indent);
            }
            if (piece.size() > left)
                piece = comment(left, indent);
            if (piece.empty() || piece.size() > left)
                break; // fewer bytes left than the smallest comment

            text += piece;
            left -= piece.size();
            ++kind;
        }
    }

private:
    size_t freeBudget;
    size_t attributeBudget;
    Random random;

    // A comment of exactly `size` characters, line break and indentation
    // included; empty when `size` is too small for one.
    std::string comment(size_t size, const std::string &indent)
    {
        const size_t frame = 1 + indent.size() + 9; // "\n" indent "<!-- " " -->"
        if (size < frame + 1)
            return std::string();
        return "\n" + indent + "<!-- " + prose(random, size - frame, indent + "     ") + " -->";
    }

    // An element that nobody reads, with attributes, text and children, of
    // about `size` characters.
    std::string element(size_t size, const std::string &indent)
    {
        const std::string inner = indent + "  ";
        const size_t half = size / 2 > 100 ? size / 2 - 50 : 50;
        std::string e = "\n" + indent + "<note author=\"benchmark\" ref=\"" + std::to_string(random.below(100000))
                        + "\">\n" + inner + prose(random, half, inner);
        e += "\n" + inner + "<detail level=\"1\">" + prose(random, half, inner) + "</detail>";
        e += "\n" + indent + "</note>";
        return e;
    }
};

std::string hex(Random &random, int bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < bytes; ++i) {
        const int b = random.below(256);
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string hex4(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

std::string uuid128(int n)
{
    char text[64];
    std::snprintf(text, sizeof text, "5f1a%04x-0c4e-4d7b-9a61-%012llx", n, 0x3b52e0000000ull + unsigned(n) * 7919u);
    return text;
}

// The largest legal GATT description:
// * 255 attributes, the most the image can count;
// * 16 values kept in RAM (dynamic handles), the most the header holds;
// * 127 128-bit UUIDs, the most a reference can name, and 120 16-bit UUIDs:
//   the declaration types of includes, descriptions and configuration
//   descriptors, and the GAP and Tx Power services, need attributes that
//   carry no UUID of their own, so 255 attributes leave room for no more;
// * 8 advertised services, the most the mask holds;
// * the GAP service with every characteristic, the Tx Power service, a
//   secondary service that includes another, descriptions, client and
//   server configuration, user values, a raw service with constant,
//   writable and user attributes and a spacer;
// * constant data that, with the blobs of bench/run.sh, leaves the flash
//   exactly its two PS store pages.
void writeGatt(Writer &w)
{
    Random random(1);
    w << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    w << "<!-- The largest legal GATT description: every limit of the image reached at once. -->\n";
    w << "<gatt>";
    w.pad(Slot::Comments, "  ");

    w << "\n  <gap>";
    w.pad(Slot::Comments, "    ");
    w << "\n    <device_name write=\"true\"";
    w.pad(Slot::Attribute, "    ");
    w << ">\n      <value length=\"32\" variable_length=\"true\">Largest legal description</value>\n"
         "    </device_name>";
    w.pad(Slot::Comments, "    ");
    w << "\n    <appearance const=\"true\"><value type=\"hex\">0300</value></appearance>";
    w.pad(Slot::Comments, "    ");
    w << "\n    <privacy write=\"true\" reconnection_address=\"true\"/>";
    w.pad(Slot::Comments, "    ");
    w << "\n    <peripheral_parameters interval_min=\"0x18\" interval_max=\"0x28\" latency=\"0\" timeout=\"0x190\"";
    w.pad(Slot::Attribute, "    ");
    w << "/>";
    w.pad(Slot::Comments, "    ");
    w << "\n  </gap>";
    w.pad(Slot::Comments, "  ");

    w << "\n  <tx_power>";
    w.pad(Slot::Anything, "    ");
    w << "\n  </tx_power>";
    w.pad(Slot::Comments, "  ");

    // A service whose one characteristic has every descriptor.
    w << "\n  <service uuid=\"1900\" id=\"sensor\" advertise=\"true\"";
    w.pad(Slot::Attribute, "  ");
    w << ">";
    w.pad(Slot::Anything, "    ");
    w << "\n    <characteristic uuid=\"2B00\" id=\"sensor_value\"";
    w.pad(Slot::Attribute, "    ");
    w << ">";
    w.pad(Slot::Anything, "      ");
    w << "\n      <properties read=\"true\" write=\"true\" notify=\"true\" broadcast=\"true\"/>"
         "\n      <description>"
      << std::string(255, 'D')
      << "</description>"
         "\n      <value type=\"hex\" length=\"20\">"
      << hex(random, 20) << "</value>";
    w.pad(Slot::Anything, "      ");
    w << "\n    </characteristic>";
    w.pad(Slot::Anything, "    ");
    w << "\n  </service>";
    w.pad(Slot::Comments, "  ");

    // A secondary service that includes the first, with a user value.
    w << "\n  <service uuid=\"" << uuid128(0) << "\" id=\"extension\" type=\"secondary\">";
    w.pad(Slot::Anything, "    ");
    w << "\n    <include id=\"sensor\"/>";
    w << "\n    <characteristic uuid=\"" << uuid128(1) << "\" id=\"extension_value\">";
    w.pad(Slot::Anything, "      ");
    w << "\n      <properties read=\"true\" indicate=\"true\" authenticated_read=\"true\"/>"
         "\n      <value type=\"user\"/>";
    w.pad(Slot::Anything, "      ");
    w << "\n    </characteristic>";
    w.pad(Slot::Anything, "    ");
    w << "\n  </service>";
    w.pad(Slot::Comments, "  ");

    // A constant characteristic of the longest value.
    w << "\n  <service uuid=\"1901\" id=\"constants\" advertise=\"true\">";
    w.pad(Slot::Anything, "    ");
    w << "\n    <characteristic uuid=\"2B01\" id=\"constant_text\">";
    w.pad(Slot::Anything, "      ");
    w << "\n      <properties read=\"true\" const=\"true\"/>"
         "\n      <value>"
      << std::string(255, 'C') << "</value>";
    w.pad(Slot::Anything, "      ");
    w << "\n    </characteristic>";
    w.pad(Slot::Anything, "    ");
    w << "\n  </service>";
    w.pad(Slot::Comments, "  ");

    // Ten services without characteristics, six of them advertised: with
    // the two above, eight advertised services fill the mask.
    for (int i = 0; i < 10; ++i) {
        const std::string uuid = i < 5 ? hex4(0x1910 + i) : uuid128(2 + i - 5);
        w << "\n  <service uuid=\"" << uuid << "\" id=\"empty_" << std::to_string(i) << "\""
          << (i < 6 ? " advertise=\"true\"" : "");
        w.pad(Slot::Attribute, "  ");
        w << ">";
        w.pad(Slot::Anything, "    ");
        w << "\n  </service>";
        w.pad(Slot::Comments, "  ");
    }

    // The raw service: 216 attributes of their own types, 96 with 16-bit
    // and 120 with 128-bit UUIDs, and one spacer.
    w << "\n  <raw>";
    w.pad(Slot::Comments, "    ");
    int next128 = 7;
    int next16 = 0;
    for (int i = 0; i < 216; ++i) {
        const bool wide = (i * 120) / 216 != ((i + 1) * 120) / 216;
        const std::string uuid = wide ? uuid128(next128++) : hex4(0x4000 + next16++);
        w << "\n    <attribute uuid=\"" << uuid << "\"";
        if (i < 12) {
            // Writable: kept in RAM.
            w << " read=\"true\" write=\"true\" value=\"" << hex(random, 64) << "\"";
        } else if (i < 16) {
            w << " read=\"true\" write=\"true\" type=\"user\"";
        } else {
            static const char *const access[] = {" read=\"true\"", " read=\"true\" authenticated_read=\"true\"",
                                                 " read=\"true\" write_no_response=\"true\"", " read=\"true\""};
            w << access[i % 4] << " value=\"" << hex(random, 8 + (i * 37) % 97) << "\"";
        }
        w.pad(Slot::Attribute, "    ");
        w << "/>";
        w.pad(Slot::Comments, "    ");
        if (i == 100) {
            w << "\n    <spacer size=\"1\"/>";
            w.pad(Slot::Comments, "    ");
        }
    }
    w << "\n  </raw>";
    w.pad(Slot::Comments, "  ");
    w << "\n</gatt>\n";
}

// A hardware description with every one of its fifteen elements, and every
// attribute of each, with no pin given twice.
void writeHardware(Writer &w)
{
    struct Element {
        const char *tag;
        const char *attributes;
    };
    static const Element elements[] = {
        {"usart", "channel=\"1\" endpoint=\"api\" mode=\"packet\" baud=\"115200\" alternate=\"1\" polarity=\"negative\" "
                  "phase=\"1\" endianness=\"lsb\" flow=\"true\" stop=\"high\" start=\"low\" stopbits=\"1\""},
        {"usart", "channel=\"0\" endpoint=\"uart0\" mode=\"spi_master\" baud=\"1000000\" alternate=\"2\" "
                  "polarity=\"positive\" phase=\"0\" endianness=\"msb\" flow=\"false\" stop=\"high\" start=\"low\" "
                  "stopbits=\"2\""},
        {"wakeup_pin", "enable=\"true\" port=\"0\" pin=\"0\" state=\"up\""},
        {"port", "index=\"0\" tristatemask=\"0x00\" pull=\"down\""},
        {"port", "index=\"1\" tristatemask=\"0x00\" pull=\"up\""},
        {"port", "index=\"2\" tristatemask=\"0x03\" pull=\"up\""},
        {"pmux", "regulator_pin=\"2\" clock_pin=\"1\""},
        {"timer", "index=\"1\" enabled_channels=\"0x18\" divisor=\"1\" mode=\"2\" alternate=\"2\""},
        {"timer", "index=\"3\" enabled_channels=\"0x3\" divisor=\"7\" mode=\"1\" alternate=\"2\""},
        {"timer", "index=\"4\" enabled_channels=\"0x2\" divisor=\"3\" mode=\"1\" alternate=\"1\""},
        {"timer_ticks", "speed=\"5\""},
        {"sleeposc", "enable=\"true\""},
        {"lock_debug", "enable=\"true\""},
        {"usb", "enable=\"true\" endpoint=\"test\""},
        {"script", "enable=\"true\""},
        {"txpower", "power=\"12\""},
        {"sleep", "enable=\"true\""},
        {"stack", "enable=\"true\""},
        {"slow_clock", "enable=\"true\""},
        {"io_capabilities", "input=\"keyboard\" output=\"numeric\""},
    };
    w << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    w << "<!-- A hardware description with every element: no pin is given twice. -->\n";
    w << "<hardware>";
    w.pad(Slot::Anything, "    ");
    for (const Element &e : elements) {
        w << "\n    <" << e.tag << " " << e.attributes;
        w.pad(Slot::Attribute, "    ");
        w << ">";
        // Elements below the root's children are not read.
        w.pad(Slot::Anything, "        ");
        w << "\n    </" << e.tag << ">";
        w.pad(Slot::Anything, "    ");
    }
    w << "\n</hardware>\n";
}

// Attributes take this share of the padding, at most this much each.
constexpr size_t MaxAttributePadding = 4096;

std::string document(void (*write)(Writer &), size_t size)
{
    Writer plain(0, 0);
    write(plain);
    if (size <= plain.text.size())
        return plain.text;
    const size_t extra = size - plain.text.size();
    const size_t slots = size_t(plain.freeSlots + plain.attributeSlots);
    const size_t perAttribute = std::min(extra / slots, MaxAttributePadding);
    const size_t perFree = (extra - perAttribute * size_t(plain.attributeSlots)) / size_t(plain.freeSlots);
    Writer padded(perFree, perAttribute);
    write(padded);
    return padded.text;
}

// The shape of a document as an XML reader sees it: elements, attributes,
// comments and texts (white space between elements included) counted
// together, and the deepest nesting. Enough for the documents written here,
// which have no CDATA sections, processing instructions or entities.
struct Shape {
    size_t nodes = 0;
    int depth = 0;
};

Shape shape(const std::string &xml)
{
    Shape s;
    int depth = 0;
    size_t i = xml.find("?>");
    i = i == std::string::npos ? 0 : i + 2;
    while (i < xml.size()) {
        if (xml[i] != '<') {
            const size_t next = xml.find('<', i);
            if (depth > 0)
                ++s.nodes;
            i = next == std::string::npos ? xml.size() : next;
        } else if (xml.compare(i, 4, "<!--") == 0) {
            ++s.nodes;
            i = xml.find("-->", i) + 3;
        } else {
            const size_t end = xml.find('>', i);
            if (xml[i + 1] == '/') {
                --depth;
            } else {
                ++s.nodes;
                for (size_t a = xml.find("=\"", i); a < end; a = xml.find("=\"", a + 2))
                    ++s.nodes;
                if (xml[end - 1] != '/')
                    s.depth = std::max(s.depth, ++depth);
            }
            i = end + 1;
        }
    }
    return s;
}

bool writeFile(const char *path, const std::string &content)
{
    FILE *file = std::fopen(path, "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    return std::fclose(file) == 0 && ok;
}

int usage()
{
    std::fprintf(stderr, "usage: benchgen gatt SIZE OUT | hardware SIZE OUT | blob SIZE SEED OUT\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return usage();
    const std::string what = argv[1];
    const size_t size = std::strtoull(argv[2], nullptr, 10);
    std::string content;
    const char *out = argv[3];
    if (what == "gatt") {
        content = document(writeGatt, size);
    } else if (what == "hardware") {
        content = document(writeHardware, size);
    } else if (what == "blob" && argc == 5) {
        Random random(std::strtoull(argv[3], nullptr, 10));
        content.resize(size);
        for (char &c : content)
            c = char(random.below(256));
        out = argv[4];
    } else {
        return usage();
    }
    if (!writeFile(out, content)) {
        std::fprintf(stderr, "benchgen: cannot write %s\n", out);
        return 1;
    }
    if (what != "blob") {
        const Shape s = shape(content);
        std::printf("%s: %zu bytes, %zu nodes, %d levels deep\n", out, content.size(), s.nodes, s.depth);
    }
    return 0;
}
