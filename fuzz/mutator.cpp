/*
 * Makes changed copies of XML documents by applying a few random steps in a row. mutate picks each
 * step by weight; a step takes the whole text and returns it, so the next one works on whatever
 * was left, well formed or not. The steps on elements scan the text afresh with startTags and find
 * where an element stops with elementEnd, because each edit makes earlier offsets stale. New names
 * and values are drawn from the word tables by dialect. The random choices come from the Random
 * object passed along, so adding or reordering draws changes what a given sequence produces.
 */
#include "mutator.h"

#include <QRegularExpression>

namespace {

// The array's length is deduced from its type, so a table can grow without a count to update. The
// result refers into the table, which has to outlive it.
template <typename T, std::size_t N>
const T &pick(const T (&items)[N], Random &random)
{
    return items[random.below(int(N))];
}

// The order of entries in these tables has no meaning. A new entry is picked up by itself, since
// the counts are taken from the arrays.
const char *const gattElements[] = {
    "gatt", "service", "characteristic", "properties", "value", "description", "include", "gap",
    "device_name", "appearance", "privacy", "peripheral_parameters", "tx_power", "raw", "attribute", "spacer",
};
const char *const gattAttributes[] = {
    "uuid", "id", "type", "advertise", "length", "variable_length", "broadcast", "read", "write_no_response",
    "write", "notify", "indicate", "bonded_read", "bonded_write", "authenticated_read", "authenticated_write",
    "const", "value", "size", "reconnection_address", "interval_min", "interval_max", "latency", "timeout",
};
const char *const hardwareElements[] = {
    "hardware", "config", "usart", "port", "wakeup_pin", "pmux", "timer", "timer_ticks", "sleeposc",
    "lock_debug", "usb", "script", "txpower", "sleep", "stack", "slow_clock", "io_capabilities", "watchdog",
    "manual_confirm", "connections", "throughput", "script_timeout",
};
const char *const hardwareAttributes[] = {
    "channel", "mode", "baud", "alternate", "endpoint", "polarity", "phase", "endianness", "flow", "stop",
    "start", "stopbits", "index", "tristatemask", "pull", "enable", "port", "pin", "state", "regulator_pin",
    "clock_pin", "enabled_channels", "divisor", "speed", "power", "input", "output", "value", "optimize",
};
const char *const memoryMapElements[] = {"memory", "segment", "map"};
const char *const memoryMapAttributes[] = {"name", "size", "start"};

const char *const words[] = {
    "true", "false", "TRUE", "True", "", " ", "user", "hex", "utf-8", "UTF-8", "secondary", "primary", "power",
    "balanced", "performance", "uart", "spi_master", "spi_slave", "packet", "api", "API", "test", "script",
    "usb", "uart0", "uart1", "none", "up", "down", "high", "low", "positive", "negative", "msb", "lsb",
    "yes", "keyboard", "display", "numeric", "xdata", "code", "data",
};

// Besides valid forms, these are near misses in length: 1, 3 and 5 digits around the four of a
// short UUID, 31 and 33 around the 32 of a long one. Others have a sign, a space, braces or a
// prefix.
const char *const uuids[] = {
    "180f", "2a19", "2800", "2803", "2902", "FFFF", "0000", "1", "123", "12345", "zz", "",
    "4fafc201-1fb5-459e-8fcc-c5c9c331914b", "4fafc2011fb5459e8fccc5c9c331914b",
    "4fafc2011fb5459e8fccc5c9c331914", "4fafc2011fb5459e8fccc5c9c331914bb", "{4fafc201-1fb5-459e-8fcc-c5c9c331914b}",
    "0x180f", "18 0f", "-180f",
};

// Many values come with their neighbours on both sides of a limit, such as 255, 256 and 257, and
// some again in hexadecimal: 0x3e8 is 1000 and 0x3e9 is 1001. Leading zeros, signs, spaces and a
// bare prefix try the number parsing itself.
const char *const numbers[] = {
    "0", "1", "-1", "2", "3", "5", "6", "7", "8", "9", "10", "15", "16", "17", "31", "32", "33", "127", "128",
    "129", "254", "255", "256", "257", "1000", "1001", "0x3e8", "0x3e9", "0xa", "0x9", "0xc80", "0xc81", "0x6",
    "0x5", "65535", "65536", "0xffff", "0x10000", "0xFFFF", "32767", "32768", "-32768", "2147483647",
    "2147483648", "-2147483648", "-2147483649", "4294967295", "4294967296", "99999999999999999999",
    "0x7fffffff", "0x80000000", "0xffffffff", "-0x80000000", "010", "08", "09", "0x", "0X1F", "+3", " 5 ",
    "1e3", "0b1", "3.5", "0x0", "00", "-0", "57600", "115200", "13992187", "13992186", "1000000000",
    "0x1f800", "7936", "0x1f00", "8191", "6144", "0x18000",
};

// Openers and closers stand alone as well as in pairs, so that an insertion can leave a construct
// open or close one early. Among the byte strings, C3 28 is a lead byte without its continuation
// and E2 82 is a three-byte character cut short.
const char *const fragments[] = {
    "<", ">", "</", "/>", "<a", "</gatt>", "<gatt>", "&", "&amp;", "&lt;", "&#0;", "&#x10FFFF;", "&#xD800;",
    "&undefined;", "<![CDATA[", "]]>", "<![CDATA[x]]>", "<!--", "-->", "<!-- c -->", "<?pi x?>", "<?xml",
    "<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>",
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "<?xml version=\"1.0\" encoding=\"bogus\"?>",
    "<!DOCTYPE gatt>", "<!DOCTYPE x [<!ENTITY e \"eeeeeeeeee\">]>", "\"", "'", "=", " a=\"1\"", "\xEF\xBB\xBF",
    "\xFF\xFE", "\xC3\x28", "\xE2\x82", "\xF0\x9F\x92\xA9", "\xC3\xA9", "\x00", "\x01", "\t", "\r\n", "xmlns:a=\"u\"",
    "<a:b xmlns:a=\"u\"/>",
};

// The documents' vocabulary, by dialect.
struct Vocabulary {
    // The pointers refer to the static tables above; nothing is owned here.
    const char *const *elements;
    int elementCount;
    const char *const *attributes;
    int attributeCount;
};

Vocabulary vocabulary(Dialect dialect)
{
    switch (dialect) {
    case Dialect::Gatt:
        return {gattElements, int(std::size(gattElements)), gattAttributes, int(std::size(gattAttributes))};
    case Dialect::Hardware:
        return {hardwareElements, int(std::size(hardwareElements)), hardwareAttributes,
                int(std::size(hardwareAttributes))};
    // Leaves the switch for the return below, which thereby also ends the function for a value
    // outside the enumerators.
    case Dialect::MemoryMap:
        break;
    }
    return {memoryMapElements, int(std::size(memoryMapElements)), memoryMapAttributes,
            int(std::size(memoryMapAttributes))};
}

QByteArray elementName(Dialect dialect, Random &random)
{
    const Vocabulary v = vocabulary(dialect);
    if (random.chance(90))
        return v.elements[random.below(v.elementCount)];
    // Now and then a name of another format, or a name cased differently.
    const QByteArray other = pick(gattElements, random);
    // The odd name comes from the GATT table whatever the dialect, so for a GATT document only the
    // upper-case form is foreign.
    return random.chance(50) ? other : other.toUpper();
}

QByteArray attributeName(Dialect dialect, Random &random)
{
    const Vocabulary v = vocabulary(dialect);
    if (random.chance(90))
        return v.attributes[random.below(v.attributeCount)];
    // For the hardware dialect this is simply another draw from its own table.
    return pick(hardwareAttributes, random);
}

QByteArray longText(Random &random)
{
    // Several lengths sit right around 256 and 512, where one-byte counts and buffer sizes tend to
    // end.
    static const int lengths[] = {17, 64, 255, 256, 257, 511, 512, 1000, 4096, 70000};
    const int length = pick(lengths, random);
    QByteArray text;
    switch (random.below(4)) {
    case 0:
        text = QByteArray(length, 'a');
        break;
    case 1:
        text = QByteArray(length, '5'); // hex digits: values of every length
        break;
    case 2:
        for (int i = 0; i < length; ++i)
            text += "0123456789abcdef"[random.below(16)];
        break;
    default:
        // Adds whole two-byte and three-byte characters, five bytes a round, so the text can pass
        // the length by up to four bytes: 17 gives 20.
        while (text.size() < length)
            text += "\xC3\xA9\xE2\x82\xAC";
        break;
    }
    return text;
}

QByteArray attributeValue(Random &random)
{
    // Two cases in six give a number, two a word, one a UUID and one a long text. None of these
    // sources holds a quote, an ampersand or an angle bracket, so the value can go between quotes
    // or tags without escaping.
    switch (random.below(6)) {
    case 0:
    case 1:
        return interestingNumber(random);
    case 2:
        return pick(uuids, random);
    case 3:
    case 4:
        return pick(words, random);
    default:
        return longText(random);
    }
}

// Spans of the start tags in the text: offset, length and the name.
struct Tag {
    // An offset into the text that was scanned; it no longer fits once something before it is
    // inserted or removed.
    int start;
    // Counts both angle brackets, so start + length is the first byte after the tag.
    int length;
    // A copy, so it stays usable after the text has been edited.
    QByteArray name;
    bool selfClosing;
};

// A plain text scan, not a parser, so it also works on broken documents. A tag ends at the first
// closing bracket, even one inside a quoted value, and tags within comments or CDATA can be listed
// too.
QList<Tag> startTags(const QByteArray &text)
{
    QList<Tag> tags;
    int at = 0;
    // The cap bounds the work on long lists; tags after the first 5000 cannot be chosen by the
    // callers.
    while ((at = text.indexOf('<', at)) >= 0 && tags.size() < 5000) {
        int p = at + 1;
        while (p < text.size() && (std::isalnum(quint8(text.at(p))) || text.at(p) == '_' || text.at(p) == ':'
                                   || text.at(p) == '-' || text.at(p) == '.'))
            ++p;
        const int end = text.indexOf('>', at);
        // An empty name means an end tag, a comment, a declaration or a processing instruction.
        // The scan then moves on by one byte only, so tags inside such a construct are still
        // found.
        if (p == at + 1 || end < 0) {
            ++at;
            continue;
        }
        tags.append({at, end + 1 - at, text.mid(at + 1, p - at - 1), end > at && text.at(end - 1) == '/'});
        at = end + 1;
    }
    return tags;
}

// The end of the element that starts with this tag: past its matching end
// tag, or the tag itself when it closes itself or no end tag is found.
int elementEnd(const QByteArray &text, const Tag &tag)
{
    const int tagEnd = tag.start + tag.length;
    if (tag.selfClosing)
        return tagEnd;
    // Left without a closing bracket because attributes may follow the name. It therefore also
    // matches longer names that begin alike, which the test of the next character below sorts out.
    const QByteArray open = '<' + tag.name;
    const QByteArray close = "</" + tag.name + '>';
    int depth = 1;
    int at = tagEnd;
    // depth counts the open elements of this name. For an element a directly holding another a, 14
    // bytes in all, the inner start tag before the end tag at 6 raises it to 2; that end tag
    // lowers it to 1 and the one at 10 to 0, so the result is 14.
    while (depth > 0) {
        const int nextClose = text.indexOf(close, at);
        if (nextClose < 0)
            return tagEnd;
        int nextOpen = text.indexOf(open, at);
        while (nextOpen >= 0 && nextOpen < nextClose) {
            const char after = nextOpen + open.size() < text.size() ? text.at(nextOpen + open.size()) : '>';
            const int openEnd = text.indexOf('>', nextOpen);
            // A start tag of the same name that closes itself has no end tag to wait for, so it
            // must not raise the depth.
            if ((after == ' ' || after == '>' || after == '/' || after == '\t' || after == '\n') && openEnd > 0
                && text.at(openEnd - 1) != '/')
                ++depth;
            nextOpen = text.indexOf(open, nextOpen + 1);
        }
        --depth;
        // Both searches go on after this end tag, so no start tag is counted twice.
        at = nextClose + close.size();
    }
    return at;
}

QByteArray newElement(Dialect dialect, Random &random, int depth = 0)
{
    const QByteArray name = elementName(dialect, random);
    QByteArray element = '<' + name;
    // Up to three attributes; the names are drawn independently, so one can occur twice.
    for (int n = random.below(4); n > 0; --n)
        element += ' ' + attributeName(dialect, random) + "=\"" + attributeValue(random) + '"';
    // The depth test ends the recursion: elements at depths 0 to 3 with at most three children
    // each make no more than 1 + 3 + 9 + 27 = 40 elements.
    if (depth < 3 && random.chance(40)) {
        element += '>';
        for (int n = random.below(3) + 1; n > 0; --n)
            element += random.chance(70) ? newElement(dialect, random, depth + 1) : attributeValue(random);
        element += "</" + name + '>';
    } else {
        element += "/>";
    }
    return element;
}

// Replaces the value of one attribute, or adds an attribute to a tag.
QByteArray changeAttribute(QByteArray text, Dialect dialect, Random &random)
{
    static const QRegularExpression attribute(QStringLiteral("([A-Za-z_][A-Za-z0-9_]*)\\s*=\\s*\"([^\"]*)\""));
    // Latin-1 turns each byte into exactly one character, so the match positions are byte offsets
    // into text. Decoding as UTF-8 would shift them after the first multi-byte character.
    const QString asText = QString::fromLatin1(text);
    QList<QRegularExpressionMatch> matches;
    auto it = attribute.globalMatch(asText);
    while (it.hasNext() && matches.size() < 2000)
        matches.append(it.next());
    // Otherwise, or when nothing matched, an attribute is added to a tag instead. The pattern also
    // matches in an XML declaration, so its version or encoding can be changed here.
    if (!matches.isEmpty() && random.chance(70)) {
        const QRegularExpressionMatch &m = matches.at(random.below(int(matches.size())));
        QByteArray value = attributeValue(random);
        if (random.chance(20))
            value = ' ' + value + ' ';
        // Capture 2 lies between the quotes, which stay in place.
        text.replace(int(m.capturedStart(2)), int(m.capturedLength(2)), value);
        return text;
    }
    const QList<Tag> tags = startTags(text);
    if (tags.isEmpty())
        return text;
    const Tag &tag = tags.at(random.below(int(tags.size())));
    const QByteArray added = ' ' + attributeName(dialect, random) + "=\"" + attributeValue(random) + '"';
    // Right after the name is a valid place in a plain tag and in one that closes itself. The
    // leading space of the addition separates it from the name.
    text.insert(tag.start + 1 + tag.name.size(), added);
    return text;
}

QByteArray insertElement(QByteArray text, Dialect dialect, Random &random)
{
    const QList<Tag> tags = startTags(text);
    const QByteArray element = newElement(dialect, random);
    if (tags.isEmpty())
        return text + element;
    const Tag &tag = tags.at(random.below(int(tags.size())));
    // Only the last two bytes, the slash and the bracket, are replaced, so the tag keeps its
    // attributes.
    if (tag.selfClosing) {
        // Give the element a body.
        text.replace(tag.start + tag.length - 2, 2, '>' + element + "</" + tag.name + '>');
        return text;
    }
    // The new element becomes the first child, ahead of what the element already holds.
    text.insert(tag.start + tag.length, element);
    return text;
}

// Many copies of one element: long lists of characteristics, spacers,
// services, usarts.
QByteArray repeatElement(QByteArray text, Random &random)
{
    const QList<Tag> tags = startTags(text);
    if (tags.size() < 2)
        return text;
    // Skips the first tag, usually the root, so that the copies land inside the document. This is
    // why two tags are needed.
    const Tag &tag = tags.at(1 + random.below(int(tags.size()) - 1));
    const int end = elementEnd(text, tag);
    const QByteArray element = text.mid(tag.start, end - tag.start);
    static const int counts[] = {2, 3, 8, 9, 17, 127, 128, 129, 255, 256, 300, 1000};
    int count = pick(counts, random);
    // Keeps the copies to about 400000 bytes: an element of 1000 bytes picked 1000 times is cut to
    // 400. One too large for that is still doubled.
    if (element.size() * count > 400000)
        count = qMax(2, 400000 / qMax(1, int(element.size())));
    QByteArray copies;
    // Starts at 1 because the original counts as the first of the copies.
    for (int i = 1; i < count; ++i)
        copies += element;
    text.insert(end, copies);
    return text;
}

// Wraps an element in many levels of elements.
QByteArray nest(QByteArray text, Dialect dialect, Random &random)
{
    const QList<Tag> tags = startTags(text);
    if (tags.isEmpty())
        return text;
    const Tag &tag = tags.at(random.below(int(tags.size())));
    const int end = elementEnd(text, tag);
    // Includes the depths on both sides of 255 and 256, and one far beyond them. With the name n a
    // level costs 7 bytes, so 20000 levels add 140000.
    static const int depths[] = {2, 10, 100, 254, 255, 256, 257, 1000, 20000};
    const int depth = pick(depths, random);
    const QByteArray name = random.chance(50) ? elementName(dialect, random) : QByteArray("n");
    QByteArray open, close;
    for (int i = 0; i < depth; ++i) {
        open += '<' + name + '>';
        close += "</" + name + '>';
    }
    // The end tags go in first: they lie later in the text, and inserting at the start would make
    // end stale.
    text.insert(end, close);
    text.insert(tag.start, open);
    return text;
}

QByteArray removeElement(QByteArray text, Random &random)
{
    const QList<Tag> tags = startTags(text);
    if (tags.size() < 2)
        return text;
    // The first tag is left out, so the document keeps its root. Where no end tag is found, only
    // the start tag is removed.
    const Tag &tag = tags.at(1 + random.below(int(tags.size()) - 1));
    text.remove(tag.start, elementEnd(text, tag) - tag.start);
    return text;
}

QByteArray renameElement(QByteArray text, Dialect dialect, Random &random)
{
    const QList<Tag> tags = startTags(text);
    if (tags.isEmpty())
        return text;
    const Tag &tag = tags.at(random.below(int(tags.size())));
    const int end = elementEnd(text, tag);
    const QByteArray name = elementName(dialect, random);
    // An end beyond the start tag means that elementEnd found an end tag, which then has to be
    // renamed too.
    if (!tag.selfClosing && end > tag.start + tag.length) {
        // An end tag is its name and three more characters, so this is the offset of its opening
        // bracket. It is changed before the start tag, whose new length would move it.
        const int closeAt = end - int(tag.name.size()) - 3;
        if (closeAt >= 0 && text.mid(closeAt, 2) == "</")
            text.replace(closeAt + 2, tag.name.size(), name);
    }
    text.replace(tag.start + 1, tag.name.size(), name);
    return text;
}

// Element text: characteristic values and descriptions.
QByteArray changeText(QByteArray text, Random &random)
{
    const QList<Tag> tags = startTags(text);
    QList<Tag> open;
    for (const Tag &tag : tags) {
        if (!tag.selfClosing)
            open.append(tag);
    }
    if (open.isEmpty())
        return text;
    const Tag &tag = open.at(random.below(int(open.size())));
    const int from = tag.start + tag.length;
    // Only the text up to the next tag is replaced, so child elements survive. When a child
    // follows at once the range is empty and the value is inserted.
    const int to = text.indexOf('<', from);
    if (to < 0)
        return text;
    QByteArray value = random.chance(50) ? longText(random) : attributeValue(random);
    if (random.chance(10))
        value = "<![CDATA[" + value + "]]>";
    text.replace(from, to - from, value);
    return text;
}

QByteArray splice(QByteArray text, const QList<QByteArray> &others, Random &random)
{
    if (others.isEmpty())
        return text;
    const QByteArray &other = others.at(random.below(int(others.size())));
    const QList<Tag> theirs = startTags(other);
    const QList<Tag> ours = startTags(text);
    if (theirs.size() < 2 || ours.isEmpty())
        return text;
    // The other document's first tag is skipped, so its whole root element is not brought in by
    // this choice.
    const Tag &tag = theirs.at(1 + random.below(int(theirs.size()) - 1));
    const QByteArray element = other.mid(tag.start, elementEnd(other, tag) - tag.start);
    const Tag &at = ours.at(random.below(int(ours.size())));
    // An element that closes itself has no inside to insert into; the text then stays as it is.
    if (!at.selfClosing)
        text.insert(at.start + at.length, element);
    return text;
}

QByteArray byteMutation(QByteArray text, Random &random)
{
    // An empty document has no byte to change, and the draws below need a size above zero, so it
    // becomes a single fragment.
    if (text.isEmpty())
        return QByteArray(pick(fragments, random));
    // The position may equal the size: an insertion then appends and a truncation keeps
    // everything, while the cases that touch a byte test for it first.
    const int at = random.below(int(text.size()) + 1);
    switch (random.below(6)) {
    case 0:
        if (at < text.size())
            text[at] = char(text.at(at) ^ (1 << random.below(8)));
        break;
    case 1:
        text.insert(at, QByteArray(pick(fragments, random)));
        break;
    case 2:
        // Removes 1 to 64 bytes, but no more than are left after the position.
        if (at < text.size())
            text.remove(at, 1 + random.below(qMin(64, int(text.size()) - at)));
        break;
    case 3:
        text.truncate(at);
        break;
    case 4:
        if (at < text.size())
            text[at] = char(random.below(256));
        break;
    default: {
        // A byte string of the document moved elsewhere.
        const int from = random.below(int(text.size()));
        // The piece is copied, so it also stays where it was; near the end it can be shorter than
        // drawn.
        const QByteArray piece = text.mid(from, 1 + random.below(32));
        text.insert(random.below(int(text.size()) + 1), piece);
        break;
    }
    }
    return text;
}

// The document in another encoding, declared or not.
QByteArray encode(const QByteArray &text, Random &random)
{
    // Bytes that are not valid UTF-8 become replacement characters here, so they are lost in the
    // three encodings made from this string.
    const QString unicode = QString::fromUtf8(text);
    switch (random.below(4)) {
    case 0: {
        // The mark FF FE announces the low byte first, so the letter A (0x0041) is written as 41
        // 00. The loop runs over UTF-16 units, so a surrogate pair is written as two of them.
        QByteArray utf16 = "\xFF\xFE";
        for (QChar c : unicode) {
            utf16 += char(c.unicode() & 0xFF);
            utf16 += char(c.unicode() >> 8);
        }
        return utf16;
    }
    case 1: {
        // The mark FE FF announces the high byte first: the same letter becomes 00 41.
        QByteArray utf16 = "\xFE\xFF";
        for (QChar c : unicode) {
            utf16 += char(c.unicode() >> 8);
            utf16 += char(c.unicode() & 0xFF);
        }
        return utf16;
    }
    case 2:
        return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + unicode.toLatin1();
    // Uses the original bytes, not the decoded string, so invalid sequences remain behind the
    // mark.
    default:
        return "\xEF\xBB\xBF" + text;
    }
}

QByteArray entityBomb(Random &random)
{
    // Nested internal entities, each ten of the one before.
    QByteArray dtd = "<!DOCTYPE gatt [<!ENTITY e0 \"ee\">";
    // Gives 2 to 9 levels. The innermost entity has two characters and each level multiplies by
    // ten, so 2 levels expand to 200 characters and 9 to 2000000000, from a document that stays
    // small.
    const int levels = 2 + random.below(8);
    for (int i = 1; i <= levels; ++i) {
        dtd += "<!ENTITY e" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            dtd += "&e" + QByteArray::number(i - 1) + ';';
        dtd += "\">";
    }
    dtd += "]>";
    return dtd + "<gatt><service uuid=\"180f\"><characteristic uuid=\"2a19\"><properties read=\"true\"/>"
                 "<value>&e" + QByteArray::number(levels) + ";</value></characteristic></service></gatt>";
}

} // namespace

QByteArray interestingNumber(Random &random)
{
    if (random.chance(85))
        return pick(numbers, random);
    // Around a power of two, either sign, decimal or hexadecimal.
    const int bits = random.below(34);
    // The shift is done in 64 bits because the exponent goes up to 33, past what an int can hold.
    // The result is at most two away from the power: 254 to 258 for 8 bits.
    const qint64 value = (qint64(1) << bits) + random.below(5) - 2;
    const qint64 sign = random.chance(20) ? -1 : 1;
    if (random.chance(50))
        return QByteArray::number(sign * value);
    // The sign goes before the prefix, so value is converted without it.
    return (sign < 0 ? "-0x" : "0x") + QByteArray::number(value, 16);
}

QByteArray mutate(const QByteArray &input, Dialect dialect, const QList<QByteArray> &others, Random &random)
{
    QByteArray text = input;
    // Mostly one to three steps, now and then up to eight.
    const int steps = 1 + random.below(random.chance(20) ? 8 : 3);
    // The size is cut back after each step, not once at the end, since repeated copying and
    // nesting would otherwise build on each other. The cut can fall inside a tag or a character,
    // which later steps accept.
    for (int step = 0; step < steps; ++step) {
        // A step's weight is the distance between its bound and the one before: 25 for attributes,
        // 13 for insertion, 20 for bytes. The bounds have to rise, as each test relies on the
        // earlier ones having failed.
        const int choice = random.below(100);
        if (choice < 25)
            text = changeAttribute(text, dialect, random);
        else if (choice < 38)
            text = insertElement(text, dialect, random);
        else if (choice < 46)
            text = repeatElement(text, random);
        else if (choice < 50)
            text = nest(text, dialect, random);
        else if (choice < 57)
            text = removeElement(text, random);
        else if (choice < 62)
            text = renameElement(text, dialect, random);
        else if (choice < 70)
            text = changeText(text, random);
        else if (choice < 76)
            text = splice(text, others, random);
        else if (choice < 96)
            text = byteMutation(text, random);
        else if (choice < 98)
            text = encode(text, random);
        else if (dialect == Dialect::Gatt)
            text = entityBomb(random);
        else
            text = byteMutation(text, random);
        // Inputs stay below a megabyte, the size the memory bound is for.
        if (text.size() > 1000000)
            text.truncate(1000000);
    }
    // Can equal the input, since a step that finds nothing to work on returns the text unchanged.
    return text;
}
