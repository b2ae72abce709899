// The GATT description reader: property words, values, and what each service
// element leaves in the model.
#include "loaded.h"
#include "gattparser.h"
#include "numbering.h"
#include "serviceparser.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

// fromHex skips characters that are not hex digits and, given an odd number of digits, puts the
// missing zero in front. Expected values are therefore written with all their digits, as in
// "0abc", so that the padding under test shows in the reader's result and not in this helper.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Bytes as hex digits, for readable failure messages.
std::string hexOf(const QByteArray &bytes)
{
    return bytes.toHex(' ').toStdString();
}

// A description read and numbered, as the driver does.
struct ReadGatt {
    GATTParser parser;
    // A reference into the parser beside it, so parser must stay declared first. A copy of this
    // struct would still refer to the source's model, which is why the tests pass it around behind
    // a unique_ptr and never by value.
    GattModel &model = parser.model;
    // Stays empty when reading or numbering fails, so a test that indexes its attributes checks
    // their number first.
    Numbering database;

    const Service *service(int index) const { return &model.services.at(size_t(index)); }
    int serviceCount() const { return int(model.services.size()); }
};

// Reads a description with these top-level elements, as the driver does.
std::unique_ptr<ReadGatt> readGatt(const QByteArray &body)
{
    // The checks here are EXPECT and not ASSERT, because a fatal GoogleTest assertion can't be
    // used in a function that returns a value. After a failure the caller still gets an object,
    // with whatever was read up to then, and goes on with it.
    auto gatt = std::make_unique<ReadGatt>();
    const Status read = gatt->parser.readDocument("<gatt>" + body + "</gatt>");
    EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().text.toStdString());
    if (!read)
        return gatt;
    // Numbering is a second step with an error of its own. It is skipped after a failed read, so
    // that one mistake in a description is reported once and the numbering never works on a
    // half-read model.
    Result<Numbering> database = numberAttributes(gatt->model);
    EXPECT_TRUE(database.ok()) << (database.ok() ? "" : database.error().text.toStdString());
    if (database)
        gatt->database = *database;
    return gatt;
}

// uuidBytes gives the least significant byte first, so the bytes are turned round to compare with
// a UUID as it is written: 00 18 becomes 1800. The reference is looked up in the model's tables,
// not in the numbering's, so the include type 2802, which the numbering adds, can't be resolved
// here.
QByteArray uuidOf(const ReadGatt &gatt, UuidRef ref)
{
    QByteArray bytes = gatt.model.uuids.uuidBytes(ref);
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

// The reference of a 16-bit UUID, registered or not.
int uuid16Index(const ReadGatt &gatt, const char *uuid)
{
    // The table holds UUIDs in written order, so nothing is reversed here. The result is -1 for a
    // UUID that was never registered, which lets a test prove that an element was not read at all.
    return int(gatt.model.uuids.uuid16Table.indexOf(hex(uuid)));
}

// The service at the index when it is a raw one; null for any other.
const Service *rawService(const ReadGatt &gatt, int index)
{
    const Service *service = gatt.service(index);
    // Giving null for another kind lets a test stop at its ASSERT_TRUE when the services are not
    // in the order it expects, before it looks at rawAttributes.
    return service->kind == Service::Raw ? service : nullptr;
}

const Characteristic *characteristicAt(const Service *service, int index)
{
    // The pointer leads into the model's own list, so it is good for as long as the ReadGatt it
    // came from is kept and its services are left unchanged.
    return &service->characteristics.at(size_t(index));
}

int characteristicCount(const Service *service)
{
    return int(service->characteristics.size());
}

// The shared readers, applied to one element parsed from text.
class ElementReading : public ::testing::Test
{
protected:
    XmlElement element(const char *xml)
    {
        // The text is parsed into the fixture's document and not into a local one, so the document
        // is still there when the caller reads the returned element. Every call uses that same
        // document, so take one element at a time.
        EXPECT_TRUE(setContent(doc, QByteArray(xml)));
        return doc.documentElement();
    }

    // Declared before the reader, which is given its address: members are built in this order and
    // destroyed in the reverse one, so the owner outlives the reader.
    GATTParser owner;
    GenericServiceParser reader{&owner};
    XmlDocument doc;
};

struct PropertyCase {
    const char *xml;
    quint8 properties;
    quint8 permissions;
};

// Each word is first tried alone, to tie it to one bit, and then in combination. For example read,
// write and notify give 0x02 + 0x08 + 0x10 = 0x1A, and authenticated_write with const gives 0x08 +
// 0x20 = 0x28. The row with every word reaches 0x3F and 0x2F: permission bit 0x10 stays clear, as
// no word in this table sets it.
TEST_F(ElementReading, PropertyWordsSetTheirBitsOnlyForTheExactWordTrue)
{
    const PropertyCase cases[] = {
        {"<p/>", 0, 0},
        {"<p broadcast='true'/>", 0x01, 0},
        {"<p read='true'/>", 0x02, 0},
        {"<p write_no_response='true'/>", 0x04, 0},
        {"<p write='true'/>", 0x08, 0},
        {"<p notify='true'/>", 0x10, 0},
        {"<p indicate='true'/>", 0x20, 0},
        {"<p bonded_read='true'/>", 0, 0x01},
        {"<p bonded_write='true'/>", 0, 0x02},
        {"<p authenticated_read='true'/>", 0, 0x04},
        {"<p authenticated_write='true'/>", 0, 0x08},
        {"<p const='true'/>", 0, 0x20},
        // variable_length belongs to the value element.
        {"<p variable_length='true'/>", 0, 0},
        {"<p read='true' write='true' notify='true' authenticated_write='true' const='true'/>", 0x1A, 0x28},
        {"<p broadcast='true' read='true' write_no_response='true' write='true' notify='true' indicate='true'"
         " bonded_read='true' bonded_write='true' authenticated_read='true' authenticated_write='true'"
         " const='true'/>",
         0x3F, 0x2F},
        // Anything but the exact word is false.
        {"<p read='True'/>", 0, 0},
        {"<p read='1'/>", 0, 0},
        {"<p read='TRUE'/>", 0, 0},
        {"<p read=' true'/>", 0, 0},
        {"<p read='yes' const='false'/>", 0, 0},
        {"<p Read='true' unknown='true'/>", 0, 0},
    };
    for (const PropertyCase &c : cases) {
        // Both bytes start with all bits set, so the rows that expect 0 also prove that
        // parseProperties overwrites its outputs. A version that merely added bits to them would
        // leave 0xFF and fail on the first row.
        quint8 properties = 0xFF;
        quint8 permissions = 0xFF;
        reader.parseProperties(element(c.xml), properties, permissions);
        EXPECT_EQ(properties, c.properties) << c.xml;
        EXPECT_EQ(permissions, c.permissions) << c.xml;
    }
}

struct ValueCase {
    const char *xml; // the value element; null for none
    // The permissions as parseProperties would have left them. parseValue reads the const bit from
    // here to choose between a constant and a dynamic value, and may add the variable length bit.
    quint8 permissionsBefore;
    QByteArray value;
    int valueKind;
    quint8 permissionsAfter;
};

// Three rules meet in these rows. The type decides what the text gives: its bytes, decoded hex, or
// nothing for a user value or an unknown word. The length then pads with zeros or cuts, 0 meaning
// the text's own length and a negative one leaving nothing. The kind is user if the type says so,
// even with the const bit set, and otherwise constant or dynamic by that bit. Lengths follow C
// notation: 0x10 is 16 and 010 is 8.
TEST_F(ElementReading, ValueTypesAndLengths)
{
    const int constant = Characteristic::ConstantValue;
    const int dynamic = Characteristic::DynamicValue;
    const int user = Characteristic::UserValue;
    const ValueCase cases[] = {
        {"<value>Hello</value>", 0, "Hello", dynamic, 0},
        {"<value>Hello</value>", ConstPermission, "Hello", constant, ConstPermission},
        {"<value type='utf-8'>\xc3\xa9t\xc3\xa9</value>", 0, "\xc3\xa9t\xc3\xa9", dynamic, 0},
        // White space around the text stays part of it; CDATA counts as text.
        {"<value> a b </value>", 0, " a b ", dynamic, 0},
        {"<value><![CDATA[<x>]]></value>", 0, "<x>", dynamic, 0},
        {"<value type='hex'>01 02</value>", 0, hex("0102"), dynamic, 0},
        {"<value type='hex'>abc</value>", 0, hex("0abc"), dynamic, 0},
        {"<value type='hex'>01 02-0a</value>", 0, hex("01020a"), dynamic, 0},
        {"<value type='hex'>xyz</value>", 0, "", dynamic, 0},
        {"<value length='20'/>", 0, QByteArray(20, '\0'), dynamic, 0},
        {"<value type='hex' length='0x10'/>", 0, QByteArray(16, '\0'), dynamic, 0},
        {"<value length='010'/>", 0, QByteArray(8, '\0'), dynamic, 0},
        {"<value length='8'>abc</value>", 0, QByteArray("abc") + QByteArray(5, '\0'), dynamic, 0},
        {"<value length='4'>abcdef</value>", 0, "abcd", dynamic, 0},
        {"<value length='3'>abc</value>", 0, "abc", dynamic, 0},
        {"<value length='-1'>abc</value>", 0, "", dynamic, 0},
        {"<value length='-2147483648'>abc</value>", 0, "", dynamic, 0},
        // Not a number, or not one that fits 32 bits: 0, the text's length.
        {"<value length='5x'>abc</value>", 0, "abc", dynamic, 0},
        {"<value length='0b101'>abc</value>", 0, "abc", dynamic, 0},
        {"<value length='99999999999'>abc</value>", 0, "abc", dynamic, 0},
        // A two-byte character counts as two bytes.
        {"<value length='3'>\xc3\xa9</value>", 0, QByteArray("\xc3\xa9") + '\0', dynamic, 0},
        {"<value length='1'>\xc3\xa9z</value>", 0, "\xc3", dynamic, 0},
        {"<value type='user' length='10'>text</value>", 0, "", user, 0},
        {"<value type='user' variable_length='true'>text</value>", 0, "", user, VariableLengthPermission},
        {"<value type='user'>text</value>", ConstPermission, "", user, ConstPermission},
        {"<value type='HEX'>0102</value>", 0, "", dynamic, 0},
        {"<value type='other' length='2'>ab</value>", 0, QByteArray(2, '\0'), dynamic, 0},
        {"<value variable_length='true'>ab</value>", 0, "ab", dynamic, VariableLengthPermission},
        {"<value variable_length='true'>ab</value>", ConstPermission, "ab", constant,
         ConstPermission | VariableLengthPermission},
        {"<value variable_length='True'>ab</value>", 0, "ab", dynamic, 0},
        {nullptr, 0, "", dynamic, 0},
        {nullptr, ConstPermission, "", constant, ConstPermission},
    };
    for (const ValueCase &c : cases) {
        Characteristic characteristic;
        // Stale contents, so that a field parseValue forgets to set is noticed. The row for 'xyz'
        // expects an empty value, for instance, and would find "old" if the method returned early
        // without clearing it.
        characteristic.value = "old";
        characteristic.valueKind = Characteristic::PrivacyFlagValue; // a kind no value element gives
        characteristic.permissions = c.permissionsBefore;
        // A default XmlElement is a null element and stands for a characteristic without a value.
        // That is no error: the value becomes empty and the kind still follows the const bit, as
        // the last two rows expect.
        EXPECT_TRUE(reader.parseValue(c.xml ? element(c.xml) : XmlElement(), XmlElement(), characteristic).ok());
        const char *label = c.xml ? c.xml : "(no value element)";
        // Compared as hex text, because many of these values hold zero bytes or parts of a UTF-8
        // character, which would be unreadable in a failure message.
        EXPECT_EQ(hexOf(characteristic.value), hexOf(c.value)) << label;
        EXPECT_EQ(characteristic.valueKind, c.valueKind) << label;
        EXPECT_EQ(characteristic.permissions, c.permissionsAfter) << label;
    }
}

// 255 bytes is the largest value that passes, whether it comes from the text or from padding. The
// limit applies to the result and not to the text: 300 bytes with length 10 end as 10 bytes and
// are accepted. The first refused size, 256, is a row of the error table further down.
TEST_F(ElementReading, ValuesUpTo255BytesAreKept)
{
    const QByteArray text(255, 'a');
    Characteristic exact;
    EXPECT_TRUE(reader.parseValue(element(("<value>" + text + "</value>").constData()), XmlElement(), exact).ok());
    EXPECT_EQ(exact.value, text);

    Characteristic padded;
    EXPECT_TRUE(reader.parseValue(element("<value length='255'/>"), XmlElement(), padded).ok());
    EXPECT_EQ(padded.value, QByteArray(255, '\0'));

    // A long text cut down by its length is fine.
    Characteristic cut;
    EXPECT_TRUE(
        reader.parseValue(element(("<value length='10'>" + QByteArray(300, 'b') + "</value>").constData()), XmlElement(), cut)
            .ok());
    EXPECT_EQ(cut.value, QByteArray(10, 'b'));
}

// Caps the process's address space, so that a large allocation fails. Not
// in a build with AddressSanitizer, whose allocator needs address space of
// its own for any allocation: there the test checks the message alone.
void capAddressSpace(rlim_t bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    Q_UNUSED(bytes);
#else
    rlimit cap;
    cap.rlim_cur = bytes;
    // The hard limit is lowered together with the soft one, and a process without privileges can't
    // raise it again. Call this just in a process that is about to end.
    cap.rlim_max = bytes;
    setrlimit(RLIMIT_AS, &cap);
#endif
}

// A huge `length` must be refused before the value is padded to it: with the
// address space capped far below two gigabytes, padding first would die of
// a failed allocation instead of reporting the length. The cap is set in a
// child process of its own, so that the rest of the suite keeps its memory.
TEST_F(ElementReading, HugeLengthIsRefusedWithoutAllocatingIt)
{
    // Parsed before the cap is in force, so that the memory the XML reader needs can't make the
    // test fail and the cap weighs on parseValue alone.
    const XmlElement value = element("<value length='2000000000'>abc</value>");
    const auto readCapped = [&] {
        // 512 << 20 is 536870912 bytes, about a quarter of the length asked for, and still enough
        // for the process as it stands plus a short error message.
        capAddressSpace(rlim_t(512) << 20);
        Characteristic characteristic;
        const Status status = reader.parseValue(value, XmlElement(), characteristic);
        // EXPECT_EXIT compares its pattern with what the child writes to standard error, so the
        // outcome has to go there. Writing "accepted" makes a wrongly accepted length visible in
        // the failure report.
        std::fputs(status.ok() ? "accepted" : status.error().text.constData(), stderr);
        // std::_Exit need not flush open streams, so the message is pushed out before it.
        std::fflush(stderr);
        // Without the exit handlers, which a sanitizer's leak check would
        // run in the capped address space.
        std::_Exit(status.ok() ? 1 : 0);
    };
    // Both parts must hold: exit code 0, which the child gives for a refusal, and the message. A
    // child that dies of a failed allocation ends by a signal and so fails the first part. The
    // text is a pattern searched for in the output, so the line ends that follow the message don't
    // matter.
    EXPECT_EXIT(readCapped(), ::testing::ExitedWithCode(0), "Too long characteristic value 2000000000>255");
}

// The words are compared exactly: type 'Secondary' leaves a service primary, and advertise='yes'
// counts the service without advertising it. A secondary service takes no number, so its
// advertise='true' leaves no trace in the mask.
TEST(GenericService, AdvertiseBitsCountOnlyGenericPrimaryServices)
{
    auto gatt = readGatt(
        "<tx_power/><gap/><raw/>"
        "<service uuid='180F' advertise='true'/>"          // primary 0, advertised
        "<service uuid='1810' type='secondary' advertise='true'/>"
        "<service uuid='1811' type='Secondary'/>"          // primary 1
        "<service uuid='1812' advertise='yes'/>"           // primary 2
        "<service uuid='1813' type='primary' advertise='true'/>"); // primary 3
    EXPECT_EQ(gatt->parser.primaryCount, 4);
    // Bit 0 for 180F and bit 3 for 1813, so 1 + 8 = 9.
    EXPECT_EQ(gatt->model.advertiseMask, 0x09u);
    ASSERT_EQ(gatt->serviceCount(), 8);
    // The index counts services of all kinds in document order, unlike the numbers in the mask.
    // The three fixed elements take 0 to 2, so 180F is at 3, although it is primary number 0.
    EXPECT_FALSE(gatt->service(3)->secondary);
    EXPECT_TRUE(gatt->service(4)->secondary);
    EXPECT_FALSE(gatt->service(5)->secondary);
}

TEST(GenericService, PrimaryServicesPastTheMaskStillSetItsTopBit)
{
    // Numbers 9 and 40 advertised: 9 keeps its own bit, 40 has none in 32
    // bits and takes bit 31, so the mask stays too large for the image.
    QByteArray xml;
    // Gives 41 services with the UUIDs 1800 to 1828, the running number being written as two hex
    // digits. Each is primary, so the loop variable is also the service's number in the mask.
    for (int i = 0; i < 41; ++i)
        xml += QStringLiteral("<service uuid='18%1' advertise='%2'/>")
                   .arg(i, 2, 16, QLatin1Char('0'))
                   .arg(i == 9 || i == 40 ? "true" : "false")
                   .toUtf8();
    auto gatt = readGatt(xml);
    EXPECT_EQ(gatt->parser.primaryCount, 41);
    // The literals are unsigned because bit 31 doesn't fit a signed int. The result is 0x80000200.
    EXPECT_EQ(gatt->model.advertiseMask, (1u << 9) | (1u << 31));
}

// Follows references and texts through one service. Includes are collected at any depth in
// document order, and one without an id is kept with an empty one. UUIDs are accepted with dashes,
// braces or spaces in any grouping, so the second and third characteristic share a single 128-bit
// entry. That entry stays apart from the 16-bit 180f, even though it is the long form of the same
// UUID.
TEST(GenericService, FieldsUuidsAndIncludes)
{
    auto gatt = readGatt(
        "<service uuid='180F' id='battery'>"
        "  <include id='a'/>"
        "  <group><include id='b'/><include/></group>"
        "  <characteristic uuid='2A19' id='gr\xc3\xb6\xc3\x9f\x65'><properties read='true'/></characteristic>"
        "  <characteristic uuid='0000180f-0000-1000-8000-00805f9b34fb'><properties read='true'/></characteristic>"
        "  <characteristic uuid='{0000180F 00001000 800000805F9B34FB}'><properties read='true'/></characteristic>"
        "  <characteristic uuid='abc'><properties read='true'/></characteristic>"
        "</service>");
    ASSERT_EQ(gatt->serviceCount(), 1);
    const Service *service = gatt->service(0);
    EXPECT_EQ(service->id, QStringLiteral("battery"));
    QVector<QString> includes;
    for (const Include &include : service->includes)
        includes.append(include.id);
    EXPECT_EQ(includes, (QVector<QString>{"a", "b", ""}));
    EXPECT_FALSE(service->secondary);

    // The declaration types first, then the service's UUID, then each
    // characteristic's in reading order; the include type comes with the
    // numbering after the reading, which leaves the model as it is.
    EXPECT_EQ(gatt->model.uuids.uuid16Table, (QVector<QByteArray>{hex("2800"), hex("2801"), hex("2803"), hex("180f"),
                                                              hex("2a19"), hex("0abc")}));
    EXPECT_EQ(gatt->database.uuids.uuid16Table, (QVector<QByteArray>{hex("2800"), hex("2801"), hex("2803"), hex("180f"),
                                                                 hex("2a19"), hex("0abc"), hex("2802")}));
    EXPECT_EQ(gatt->model.uuids.uuid128Table, (QVector<QByteArray>{hex("0000180f00001000800000805f9b34fb")}));
    // A reference to a 16-bit UUID is its index in the table. The three declaration types take 0
    // to 2, so the first UUID of a description gets 3.
    EXPECT_EQ(service->uuid, 3);

    ASSERT_EQ(characteristicCount(service), 4);
    EXPECT_EQ(characteristicAt(service, 0)->uuid, 4);
    // The id is kept as UTF-8 bytes. Its last letter is written as \x65 because a plain e is a hex
    // digit and would be taken into the escape before it.
    EXPECT_EQ(characteristicAt(service, 0)->id, QByteArray("gr\xc3\xb6\xc3\x9f\x65"));
    // References to 128-bit UUIDs start at 0x80, so 0x80 is index 0 of that table. The two ranges
    // never meet, as the 16-bit table holds at most 128 entries.
    EXPECT_EQ(characteristicAt(service, 1)->uuid, 0x80);
    EXPECT_EQ(characteristicAt(service, 2)->uuid, 0x80);
    EXPECT_EQ(characteristicAt(service, 3)->uuid, 5);
}

// Document order decides, not depth: the properties, description and value wrapped in another
// element win over later ones that are direct children. A characteristic is found inside a foreign
// element too.
TEST(GenericService, CharacteristicPartsAreTheFirstOfTheirNameAtAnyDepth)
{
    auto gatt = readGatt(
        "<service uuid='1800'>"
        "  <block>"
        "    <characteristic uuid='2a00' id='deep'>"
        "      <wrap><description>Name</description><properties read='true' write='true'/></wrap>"
        "      <properties notify='true'/>"
        "      <description>second</description>"
        "      <wrap><value type='hex'>0102</value></wrap>"
        "      <value>second</value>"
        "    </characteristic>"
        "  </block>"
        "  <characteristic uuid='2a01'>"
        "    <properties read='true' const='true'/>"
        "    <description></description>"
        "    <value>\xc3\xa9</value>"
        "  </characteristic>"
        "</service>");
    const Service *service = gatt->service(0);
    ASSERT_EQ(characteristicCount(service), 2);
    const Characteristic *deep = characteristicAt(service, 0);
    EXPECT_EQ(deep->id, QByteArray("deep"));
    // read + write is 0x02 + 0x08. The notify of the second properties element would have added
    // 0x10 if the elements were merged, or given 0x10 alone if the last one won.
    EXPECT_EQ(deep->properties, 0x0A);
    EXPECT_EQ(deep->description, QByteArray("Name"));
    EXPECT_EQ(deep->value, hex("0102"));
    EXPECT_EQ(deep->valueKind, Characteristic::DynamicValue);

    const Characteristic *plain = characteristicAt(service, 1);
    EXPECT_EQ(plain->properties, 0x02);
    EXPECT_EQ(plain->permissions, 0x20);
    EXPECT_TRUE(plain->description.isEmpty());
    EXPECT_EQ(plain->value, QByteArray("\xc3\xa9"));
    // The kind comes from the const word in the properties, so they have to be read before the
    // value.
    EXPECT_EQ(plain->valueKind, Characteristic::ConstantValue);
}

// The longest description that is accepted. One byte more is refused, as a row of the error table
// shows.
TEST(GenericService, DescriptionOf255BytesIsKept)
{
    const QByteArray text(255, 'd');
    auto gatt = readGatt("<service uuid='1800'><characteristic uuid='2a00'><properties read='true'/>"
                           "<description>" + text + "</description></characteristic></service>");
    EXPECT_EQ(characteristicAt(gatt->service(0), 0)->description, text);
}

// Pins down where reading stops. The characteristic without properties stays in the model with its
// id and UUID, its description and value are not read, and the loop over this service's
// characteristics ends there. No error is raised, since readGatt expects both steps to succeed.
TEST(GenericService, CharacteristicWithoutPropertiesEndsItsServiceSilently)
{
    auto gatt = readGatt(
        "<service uuid='1800'>"
        "  <characteristic uuid='2a00' id='first'><properties read='true'/><value>x</value></characteristic>"
        "  <characteristic uuid='2a01' id='bare'><description>d</description><value>abc</value></characteristic>"
        "  <characteristic uuid='2a02'><properties read='true'/></characteristic>"
        "  <characteristic uuid='2a03'><properties read='true'/></characteristic>"
        "</service>"
        "<service uuid='1801'><characteristic uuid='2a04'><properties read='true'/></characteristic></service>");
    ASSERT_EQ(gatt->serviceCount(), 2);
    const Service *first = gatt->service(0);
    ASSERT_EQ(characteristicCount(first), 2);
    const Characteristic *bare = characteristicAt(first, 1);
    EXPECT_EQ(bare->id, QByteArray("bare"));
    EXPECT_EQ(uuidOf(*gatt, bare->uuid), hex("2a01"));
    EXPECT_EQ(bare->properties, 0);
    EXPECT_EQ(bare->permissions, 0);
    EXPECT_TRUE(bare->description.isEmpty());
    EXPECT_TRUE(bare->value.isEmpty());
    // Permissions of 0 would make a value that was read dynamic, so finding a constant one here
    // shows that parseValue was not reached.
    EXPECT_EQ(bare->valueKind, Characteristic::ConstantValue);
    // The characteristics after it were never read, not even their UUIDs.
    EXPECT_EQ(uuid16Index(*gatt, "2a02"), -1);
    // The next service is read as usual.
    EXPECT_EQ(characteristicCount(gatt->service(1)), 1);
}

// Records a failure unless there is exactly one characteristic. With none it returns null, which
// callers must check with ASSERT_TRUE. With several it returns the first, so that the test can go
// on and report more.
const Characteristic *onlyCharacteristic(const ReadGatt &gatt, int service = 0)
{
    const Service *s = gatt.service(service);
    EXPECT_EQ(characteristicCount(s), 1);
    return characteristicCount(s) > 0 ? characteristicAt(s, 0) : nullptr;
}

TEST(GapService, FixedServiceAndCharacteristics)
{
    auto gatt = readGatt(
        "<service uuid='180F' advertise='true'/>"
        "<gap>"
        "  <device_name><value>Dev</value></device_name>"
        "  <!-- comment -->"
        "  <appearance><value type='hex'>0340</value></appearance>"
        "  <privacy/>"
        "  <peripheral_parameters/>"
        "</gap>"
        "<service uuid='1810' advertise='true'/>");
    // The GAP service is not counted among the primary services.
    EXPECT_EQ(gatt->parser.primaryCount, 2);
    // The two generic services are numbers 0 and 1 although the GAP service stands between them.
    // If it were counted, the second bit would be 0x04 and the mask 0x05.
    EXPECT_EQ(gatt->model.advertiseMask, 0x03u);

    const Service *gap = gatt->service(1);
    EXPECT_EQ(uuidOf(*gatt, gap->uuid), hex("1800"));
    EXPECT_EQ(gap->id, QStringLiteral("gap_service"));
    EXPECT_FALSE(gap->secondary);
    EXPECT_TRUE(gap->includes.isEmpty());

    struct Expected {
        const char *uuid;
        const char *id;
        quint8 properties;
        quint8 permissions;
        int valueKind;
        QByteArray value;
    };
    // The elements carry no property words, so what is set here comes from the reader itself.
    // Device name and appearance become readable, the parameters readable and constant, and
    // privacy gets nothing. No 2a03 appears, because privacy doesn't ask for a reconnection
    // address. The parameter bytes are the defaults for minimum, maximum, latency and timeout.
    const Expected expected[] = {
        {"2a00", "gap_device_name", 0x02, 0, Characteristic::DynamicValue, "Dev"},
        {"2a01", "gap_appearance", 0x02, 0, Characteristic::DynamicValue, hex("0340")},
        {"2a02", "gap_peripheral_privacy", 0, 0, Characteristic::PrivacyFlagValue, ""},
        {"2a04", "gap_peripheral_preferred_connection_parameters", 0x02, 0x20, Characteristic::ConstantValue,
         hex("ffffffff0000ffff")},
    };
    // Fatal on purpose: the loop below indexes four characteristics and must not run on a shorter
    // list.
    ASSERT_EQ(characteristicCount(gap), 4);
    for (int i = 0; i < 4; ++i) {
        const Characteristic *c = characteristicAt(gap, i);
        EXPECT_EQ(uuidOf(*gatt, c->uuid), hex(expected[i].uuid)) << i;
        EXPECT_EQ(c->id, QByteArray(expected[i].id)) << i;
        EXPECT_EQ(c->properties, expected[i].properties) << i;
        EXPECT_EQ(c->permissions, expected[i].permissions) << i;
        EXPECT_EQ(c->valueKind, expected[i].valueKind) << i;
        EXPECT_EQ(hexOf(c->value), hexOf(expected[i].value)) << i;
    }
}

// Read is added to whatever words the element has, so write gives 0x02 + 0x08 = 0x0A and
// write_no_response gives 0x02 + 0x04 = 0x06. The value element goes through the same rules as in
// a generic service: it may be nested, 'Dev' with length 4 gets one zero byte, and type 'user'
// drops the contents.
TEST(GapService, DeviceNameAndAppearanceProperties)
{
    struct Case {
        const char *xml;
        quint8 properties;
        quint8 permissions;
        int valueKind;
        QByteArray value;
    };
    const Case cases[] = {
        {"<device_name const='true'><value>Dev</value></device_name>", 0x02, 0x20, Characteristic::ConstantValue,
         "Dev"},
        {"<device_name write='true'><value>Dev</value></device_name>", 0x0A, 0, Characteristic::DynamicValue,
         "Dev"},
        {"<device_name authenticated_write='true' bonded_write='true'/>", 0x02, 0x0A,
         Characteristic::DynamicValue, ""},
        {"<device_name><v><value length='4'>Dev</value></v></device_name>", 0x02, 0,
         Characteristic::DynamicValue, QByteArray("Dev") + '\0'},
        {"<appearance write_no_response='true'><value type='hex'>001122</value></appearance>", 0x06, 0,
         Characteristic::DynamicValue, hex("001122")},
        {"<appearance><value type='user'/></appearance>", 0x02, 0, Characteristic::UserValue, ""},
    };
    for (const Case &c : cases) {
        auto gatt = readGatt((QByteArray("<gap>") + c.xml + "</gap>"));
        const Characteristic *characteristic = onlyCharacteristic(*gatt);
        ASSERT_TRUE(characteristic) << c.xml;
        EXPECT_EQ(characteristic->properties, c.properties) << c.xml;
        EXPECT_EQ(characteristic->permissions, c.permissions) << c.xml;
        EXPECT_EQ(characteristic->valueKind, c.valueKind) << c.xml;
        EXPECT_EQ(hexOf(characteristic->value), hexOf(c.value)) << c.xml;
    }
}

// One element makes two characteristics here, and the words on it apply to both: the address has
// the same write bits as privacy. The value element inside is ignored, since the reader fixes both
// kinds itself.
TEST(GapService, PrivacyWithReconnectionAddress)
{
    auto gatt = readGatt("<gap><privacy reconnection_address='true' write='true' authenticated_write='true'>"
                           "<value>ignored</value></privacy></gap>");
    const Service *gap = gatt->service(0);
    ASSERT_EQ(characteristicCount(gap), 2);
    const Characteristic *privacy = characteristicAt(gap, 0);
    const Characteristic *address = characteristicAt(gap, 1);
    EXPECT_EQ(privacy->properties, 0x08); // read is not added to privacy
    EXPECT_EQ(privacy->permissions, 0x08);
    EXPECT_EQ(privacy->valueKind, Characteristic::PrivacyFlagValue);
    EXPECT_TRUE(privacy->value.isEmpty());
    EXPECT_EQ(uuidOf(*gatt, address->uuid), hex("2a03"));
    EXPECT_EQ(address->id, QByteArray("gap_reconnection_address"));
    EXPECT_EQ(address->properties, 0x08);
    EXPECT_EQ(address->permissions, 0x08);
    EXPECT_EQ(address->valueKind, Characteristic::ReconnectionAddressValue);
    // Room for one Bluetooth device address, 48 bits, filled with zeros.
    EXPECT_EQ(address->value, QByteArray(6, '\0'));
}

// Four 16-bit numbers, least significant byte first, so 0x10 is stored as 1000 and 0xc80 as 800c.
// A missing attribute gives ffff, except latency, which gives 0000. An interval of 0xffff counts
// as unset: it passes the range check, and a maximum of 6 beside it is no contradiction. Equal
// bounds pass. Numbers follow C notation with spaces allowed around them, so '010' is 8 and ' 10 '
// is 10.
TEST(GapService, AcceptedConnectionParameters)
{
    struct Case {
        const char *attributes;
        QByteArray value;
    };
    const Case cases[] = {
        {"", hex("ffffffff0000ffff")},
        {"interval_min='0x10' interval_max='0x20' latency='0' timeout='0x100'", hex("1000200000000001")},
        {"interval_min='6' interval_max='0xc80'", hex("0600800c0000ffff")},
        {"interval_min='0xffff' interval_max='0x6'", hex("ffff06000000ffff")},
        {"interval_min='0x20'", hex("2000ffff0000ffff")},
        {"interval_min='0x10' interval_max='0x10'", hex("100010000000ffff")},
        {"interval_min='010' interval_max=' 10 '", hex("08000a000000ffff")},
        {"latency='0x3e8'", hex("ffffffffe803ffff")},
        {"timeout='0xa'", hex("ffffffff00000a00")},
        {"timeout='0xc80'", hex("ffffffff0000800c")},
        // Property words on this element are ignored.
        {"write='true' notify='true' const='false'", hex("ffffffff0000ffff")},
    };
    for (const Case &c : cases) {
        auto gatt = readGatt(QByteArray("<gap><peripheral_parameters ") + c.attributes + "/></gap>");
        const Characteristic *characteristic = onlyCharacteristic(*gatt);
        ASSERT_TRUE(characteristic) << c.attributes;
        EXPECT_EQ(hexOf(characteristic->value), hexOf(c.value)) << c.attributes;
        EXPECT_EQ(characteristic->properties, 0x02) << c.attributes;
        // Also holds for the row with const='false': the element's words don't reach the
        // characteristic.
        EXPECT_EQ(characteristic->permissions, 0x20) << c.attributes;
        EXPECT_EQ(characteristic->valueKind, Characteristic::ConstantValue) << c.attributes;
    }
}

TEST(GapService, EmptyAndRepeated)
{
    auto gatt = readGatt("<gap/><gap><device_name/><device_name/></gap>");
    ASSERT_EQ(gatt->serviceCount(), 2);
    EXPECT_TRUE((characteristicCount(gatt->service(0)) == 0));
    EXPECT_EQ(characteristicCount(gatt->service(1)), 2);
    // A UUID is registered once, so repeated services share one reference. Neither a second gap
    // element nor a second device_name in it is an error.
    EXPECT_EQ(gatt->service(0)->uuid, gatt->service(1)->uuid);
}

// The bare element and the one full of attributes and children must give the same result. Even
// read='false' doesn't clear the read bit, and neither level='20' nor the value element changes
// the stored byte 04.
TEST(TxPowerService, SameServiceWhateverTheElementHolds)
{
    auto gatt = readGatt("<tx_power/>"
                           "<tx_power level='20' read='false'><value type='hex'>10</value><foo/></tx_power>");
    ASSERT_EQ(gatt->serviceCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const Service *service = gatt->service(i);
        EXPECT_EQ(uuidOf(*gatt, service->uuid), hex("1804"));
        EXPECT_EQ(service->id, QStringLiteral("txpower_service"));
        EXPECT_FALSE(service->secondary);
        const Characteristic *level = onlyCharacteristic(*gatt, i);
        ASSERT_TRUE(level);
        EXPECT_EQ(uuidOf(*gatt, level->uuid), hex("2a07"));
        EXPECT_EQ(level->id, QByteArray("txpower_level"));
        EXPECT_EQ(level->properties, 0x02);
        EXPECT_EQ(level->permissions, 0);
        EXPECT_EQ(level->valueKind, Characteristic::ConstantValue);
        EXPECT_EQ(level->value, hex("04"));
        EXPECT_TRUE(level->description.isEmpty());
    }
    // Registered once, service before characteristic, after the declarations.
    EXPECT_EQ(gatt->model.uuids.uuid16Table, (QVector<QByteArray>{hex("2800"), hex("2801"), hex("2803"), hex("1804"),
                                                        hex("2a07")}));
    // Like the GAP service, this one takes no number among the primary services and so no bit in
    // the advertise mask.
    EXPECT_EQ(gatt->parser.primaryCount, 0);
}

struct RawCase {
    const char *uuid;
    const char *xml;
    int kind;
    // Not the layout of a characteristic's properties: here read is 0x01, write 0x02, the two
    // authenticated words together 0x18 and write_no_response 0x80.
    quint8 access;
    QByteArray value;
};

// The write word decides where a value lives. With it the value goes to RAM and the attribute
// holds a five-byte record instead: 0a 00 0000 01 stands for read and write, dynamic index 0,
// offset 0, length 1. With write_no_response alone the value stays constant. Type 'user' comes
// before both and leaves the value empty, while 'User' is not that word. Text inside the element,
// like ff here, is not used.
TEST(RawService, AttributeKinds)
{
    const int constant = Attribute::ConstantKind;
    const RawCase cases[] = {
        {"2800", "<attribute uuid='2800' read='true' value='0F18'/>", constant, 0x01, hex("0f18")},
        {"2800", "<attribute uuid='2800' value='0F18'/>", constant, 0x00, hex("0f18")},
        {"2800", "<attribute uuid='2800' read='True' value='0F18'/>", constant, 0x00, hex("0f18")},
        {"2a19", "<attribute uuid='2A19' read='true' value='01 02-0a'>ff</attribute>", constant, 0x01,
         hex("01020a")},
        {"2a19", "<attribute uuid='2a19' write_no_response='true' value='64'/>", constant, 0x80, hex("64")},
        {"2a19", "<attribute uuid='2a19' read='true' write_no_response='true' value='64'/>", constant, 0x81,
         hex("64")},
        {"0abc", "<attribute uuid='abc' read='true' authenticated_read='true' authenticated_write='true'"
                 " value='abc'/>",
         constant, 0x19, hex("0abc")},
        {"0000180f00001000800000805f9b34fb",
         "<attribute uuid='0000180f-0000-1000-8000-00805f9b34fb' read='true' write='true' value='64'/>",
         Attribute::RamValueKind, 0x03, hex("0a00000001")},
        // A user attribute drops its value, writable or not.
        {"2a19", "<attribute uuid='2a19' type='user' read='true' write='true' value='0102'/>",
         Attribute::UserValueKind, 0x03, ""},
        {"2a19", "<attribute uuid='2a19' type='user' read='true'/>", Attribute::UserValueKind, 0x01, ""},
        {"2a19", "<attribute uuid='2a19' type='User' read='true' value='0102'/>", constant, 0x01, hex("0102")},
    };
    for (const RawCase &c : cases) {
        auto gatt = readGatt(QByteArray("<raw>") + c.xml + "</raw>");
        const Service *raw = rawService(*gatt, 0);
        ASSERT_TRUE(raw) << c.xml;
        ASSERT_EQ(raw->rawAttributes.size(), 1) << c.xml;
        // One element gives one attribute: a raw service gets no declaration of its own, so a
        // description has to write its 2800 attribute itself.
        ASSERT_EQ(gatt->database.attributes.size(), 1) << c.xml;
        const Attribute *attribute = &gatt->database.attributes.at(0);
        EXPECT_EQ(attribute->kind, c.kind) << c.xml;
        EXPECT_EQ(attribute->access, c.access) << c.xml;
        EXPECT_EQ(hexOf(attribute->value), hexOf(c.value)) << c.xml;
        EXPECT_TRUE(attribute->id.isEmpty()) << c.xml;
        EXPECT_EQ(hexOf(uuidOf(*gatt, attribute->type)), hexOf(hex(c.uuid))) << c.xml;
    }
}

// 600 digits are 300 bytes, more than the 255 a constant or RAM value may have. A user attribute's
// value is dropped instead of being measured, so this is no error and takes no RAM.
TEST(RawService, UserAttributeValuesAreNotLimited)
{
    auto gatt = readGatt("<raw><attribute uuid='2a19' type='user' value='" + QByteArray(600, 'a')
                           + "'/></raw>");
    EXPECT_TRUE(rawService(*gatt, 0)->rawAttributes.at(0).value.isEmpty());
    EXPECT_TRUE(gatt->database.ramData.isEmpty());
}

// Offsets and dynamic indexes run in different orders. The RAM holds 3 bytes at offset 0, 255
// bytes at offset 3 and the characteristic's aabb last, at offset 258. The indexes follow the
// handles, so the characteristic has index 0 and the raw attributes 1 and 2.
TEST(RawService, RamValuesComeFirstInDocumentOrder)
{
    auto gatt = readGatt(
        "<service uuid='180F'><characteristic uuid='2a19'><properties read='true' write='true'/>"
        "<value type='hex'>aabb</value></characteristic></service>"
        "<raw><attribute uuid='2a20' write='true' value='0102 03'/><attribute uuid='2a21' read='true' value='ff'/>"
        "</raw>"
        "<raw><attribute uuid='2a22' write='true' read='true' value='" + QByteArray(510, 'c') + "'/></raw>");
    // Raw values are placed first, in document order, before any
    // characteristic's.
    EXPECT_EQ(hexOf(gatt->database.ramData), hexOf((hex("010203") + QByteArray(255, char(0xcc)) + hex("aabb"))));

    // The numbered database: handles 1-3 of the generic service, 4 to 6 raw.
    ASSERT_EQ(gatt->database.attributes.size(), 6);
    // Handles start at 1 and the list at 0, so index 3 is handle 4 and index 5 is handle 6.
    const Attribute *first = &gatt->database.attributes.at(3);
    const Attribute *second = &gatt->database.attributes.at(5);
    // Properties, dynamic index (set in handle order), offset, length.
    EXPECT_EQ(hexOf(first->value), hexOf(hex("0801000003")));
    // The offset 3 is stored least significant byte first, as 0300. The properties are read +
    // write, 0x02 + 0x08 = 0x0a.
    EXPECT_EQ(hexOf(second->value), hexOf(hex("0a020300ff")));
    EXPECT_EQ(first->kind, Attribute::RamValueKind);
    // The generic service comes first: handles 1-3, then the raw ones 4-6.
    EXPECT_EQ(gatt->database.dynamicHandles, (QVector<int>{3, 4, 6}));
}

// A spacer stands for a number of empty, readable attributes without a type. The size is 1 if
// absent and follows C notation, so '010' gives 8. Text that isn't a number gives 0, which adds
// nothing. 255 is the largest size and also fills the whole database.
TEST(RawService, Spacers)
{
    struct Case {
        const char *xml;
        int count;
    };
    const Case cases[] = {
        {"<spacer/>", 1}, {"<spacer size='3'/>", 3}, {"<spacer size='0'/>", 0},
        {"<spacer size='0x2'/>", 2}, {"<spacer size='010'/>", 8}, {"<spacer size='two'/>", 0},
        {"<spacer size='255'/>", 255},
    };
    for (const Case &c : cases) {
        auto gatt = readGatt(QByteArray("<raw>") + c.xml + "</raw>");
        const Service *raw = rawService(*gatt, 0);
        ASSERT_TRUE(raw) << c.xml;
        ASSERT_EQ(raw->rawAttributes.size(), c.count) << c.xml;
        for (const Attribute &a : gatt->database.attributes) {
            EXPECT_EQ(a.type, NoType) << c.xml;
            EXPECT_EQ(a.access, 0x01) << c.xml;
            EXPECT_EQ(a.kind, Attribute::ConstantKind) << c.xml;
            EXPECT_TRUE(a.value.isEmpty()) << c.xml;
        }
        EXPECT_EQ(gatt->database.attributes.size(), c.count) << c.xml;
    }
}

// Handle 1 is the first service's declaration, 2 to 5 are the raw attributes and spacers as
// written, and 6 is the last service. That a raw service adds nothing of its own is what makes
// these numbers work out.
TEST(RawService, AttributesKeepDocumentOrderAndHandles)
{
    auto gatt = readGatt(
        "<service uuid='180F'/>"
        "<raw>"
        "  <attribute uuid='2800' read='true' value='0A18'/>"
        "  <spacer size='2'/>"
        "  <attribute uuid='0000180f-0000-1000-8000-00805f9b34fb' read='true' value='01'/>"
        "</raw>"
        "<raw/>"
        "<service uuid='1810'/>");
    ASSERT_EQ(gatt->serviceCount(), 4);
    EXPECT_TRUE(rawService(*gatt, 2)->rawAttributes.isEmpty());
    ASSERT_EQ(gatt->database.attributes.size(), 6);
    const Service *raw = rawService(*gatt, 1);
    // The raw service's own list starts at 0, while its attributes start at index 1 of the
    // database, after the declaration of the service before it.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(hexOf(gatt->database.attributes.at(1 + i).value), hexOf(raw->rawAttributes.at(i).value)) << i;
    // The raw 2800 finds the primary service type, which is registered ahead of everything in the
    // description, and so gets reference 0 instead of a new entry.
    EXPECT_EQ(gatt->database.attributes.at(1).type, 0);
    EXPECT_EQ(gatt->database.attributes.at(3).type, NoType);
    EXPECT_EQ(gatt->database.attributes.at(4).type, 0x80);
    // The empty raw service adds no handles: the last service follows at 6.
    EXPECT_EQ(gatt->database.services.at(3).first, 6);
    EXPECT_TRUE(raw->id.isEmpty());
}

// Every error of the reader and of the numbering, as the value that travels
// back to the front: the exact text it prints, and the element concerned.
struct ErrorCase {
    QByteArray body; // the top-level elements of the description
    const char *text;
    const char *element;
    int line; // the element's line: the body is written on lines 1 and 2
};

// Reads and numbers the description; the first error, or none.
std::optional<Error> firstError(const QByteArray &document)
{
    GATTParser parser;
    const Status read = parser.readDocument(document);
    if (!read)
        return read.error();
    const Result<Numbering> database = numberAttributes(parser.model);
    if (!database)
        return database.error();
    return std::nullopt;
}

// Texts are compared whole, blank line at the end included, so a change of wording in the reader
// needs the same change here. Sizes are the first ones past a limit, for instance 512 hex digits
// for 256 bytes. The last three rows read well and fail in the numbering, whose message names the
// characteristic by its id, or by its UUID when it has none.
TEST(DescriptionErrors, EachErrorIsAValueNamingItsElement)
{
    const ErrorCase cases[] = {
        {"<Service uuid='180F'/>", "Unknown element found when parsing GATT Service\n\n", "Service", 2},
        {"<service uuid='12345'/>", "Invalid UUID:12345\n\n", "service", 2},
        {"<service/>", "Invalid UUID:\n\n", "service", 2},
        {"<service uuid='180F'><characteristic uuid='xyz'/></service>", "Invalid UUID:xyz\n\n", "characteristic", 2},
        {"<service uuid='180F'><characteristic uuid='2a19'><properties read='true'/><value length='256'/>"
         "</characteristic></service>",
         "Too long characteristic value 256>255\n\n", "value", 2},
        {"<service uuid='180F'><characteristic uuid='2a19'><properties read='true'/><description>"
             + QByteArray(256, 'x') + "</description></characteristic></service>",
         "Too long characteristic description 256>255 in uuid:2a19\n\n", "description", 2},
        {"<gap><device_name notify='true'/></gap>",
         "GAP Device name characteristic shall be readable without authentication or authorization\n\n",
         "device_name", 2},
        {"<gap><appearance><value type='hex' variable_length='true'>0003</value></appearance></gap>",
         "Appearance characteristic shall be readable without authentication or authorization, size is 2bytes\n\n",
         "appearance", 2},
        {"<gap><name/></gap>", "Unknown element in GAP-service :name\n\n", "name", 2},
        {"<gap><peripheral_parameters interval_min='5'/></gap>",
         "peripheral_parameters: Invalid value : interval_min expected >=0x6 <=0x0c80\n\n", "peripheral_parameters", 2},
        {"<gap><peripheral_parameters interval_max='0xc81'/></gap>",
         "peripheral_parameters: Invalid value : interval_max expected >=0x6 <=0x0c80\n\n", "peripheral_parameters", 2},
        {"<gap><peripheral_parameters interval_min='0x20' interval_max='0x10'/></gap>",
         "peripheral_parameters: interval_min must be less than interal_max\n\n", "peripheral_parameters", 2},
        {"<gap><peripheral_parameters latency='0x3e9'/></gap>",
         "peripheral_parameters: latency range is 0x0 to 0x03e8 inclusive\n\n", "peripheral_parameters", 2},
        {"<gap><peripheral_parameters timeout='9'/></gap>",
         "peripheral_parameters: timeout range is 0xa to 0xc80 inclusive\n\n", "peripheral_parameters", 2},
        {"<raw><attr/></raw>", "raw:Unknown element:attr\n\n", "attr", 2},
        {"<raw><spacer size='256'/></raw>", "raw:Invalid spacer size:256\n\n", "spacer", 2},
        {"<raw><attribute uuid='2a19' value='" + QByteArray(512, '0') + "'/></raw>",
         "Too long attribute value 256>255\n\n", "attribute", 2},
        // Numbering: a configuration descriptor needs its value in RAM.
        {"<service uuid='180F'><characteristic uuid='2a19' id='level'><properties read='true' notify='true'"
         " const='true'/><value>1</value></characteristic></service>",
         "Characteristic level has notify, indicate or broadcast, so its value must be kept in RAM\n\n",
         "characteristic", 2},
        {"<gap><privacy broadcast='true'/></gap>",
         "Characteristic gap_peripheral_privacy has notify, indicate or broadcast, so its value must be kept in RAM\n\n",
         "privacy", 2},
        {"<service uuid='180F'><characteristic uuid='2a19'><properties indicate='true' const='true'/>"
         "</characteristic></service>",
         "Characteristic uuid:2a19 has notify, indicate or broadcast, so its value must be kept in RAM\n\n",
         "characteristic", 2},
    };
    for (const ErrorCase &c : cases) {
        const std::optional<Error> error = firstError("<gatt>\n" + c.body + "</gatt>");
        ASSERT_TRUE(error) << c.body.constData();
        EXPECT_EQ(error->text.toStdString(), c.text) << c.body.constData();
        EXPECT_EQ(error->stream, Error::StandardOutput) << c.body.constData();
        // The innermost element that is to blame: a value too long names value and not its
        // characteristic. For the numbering's errors this means the model must remember where each
        // characteristic came from, since the fixed ones, like privacy, have no characteristic
        // element.
        EXPECT_EQ(error->element, QLatin1String(c.element)) << c.body.constData();
        EXPECT_EQ(error->line, c.line) << c.body.constData();
    }
}

TEST(DescriptionErrors, MalformedDocumentGivesTheReadersPlace)
{
    const std::optional<Error> error = firstError("<gatt>\n<service uuid='180F'>\n</gatt>");
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->text.startsWith("Parsing failed\nError: ")) << error->text.toStdString();
    EXPECT_TRUE(error->text.endsWith(QByteArray(" (3:7)\n\n\n"))) << error->text.toStdString();
    EXPECT_EQ(error->line, 3);
    EXPECT_EQ(error->column, 7);
    EXPECT_TRUE(error->element.isEmpty());
}

TEST(DescriptionErrors, UuidTablesHaveRoomFor128And127Entries)
{
    // The declaration types take three 16-bit entries.
    const auto services = [](int count, bool wide) {
        QByteArray body;
        for (int i = 0; i < count; ++i)
            body += QStringLiteral("<service uuid='%1'/>").arg(i + 0x1000, wide ? 32 : 4, 16, QLatin1Char('0')).toUtf8();
        return "<gatt>" + body + "</gatt>";
    };
    // 3 + 125 = 128 just fits, and one more gives the 129 in the message below.
    EXPECT_FALSE(firstError(services(125, false)));
    std::optional<Error> error = firstError(services(126, false));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text.toStdString(), "Too many 16 bit UUIDs 129>128\n\n");
    // References start at 0x80, so 127 entries take 0x80 to 0xfe. The declaration types are 16-bit
    // and use no room in this table.
    EXPECT_FALSE(firstError(services(127, true)));
    error = firstError(services(128, true));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text.toStdString(), "Too many 128 bit UUIDs 128>127\n\n");
}

// The count in the message is the whole description's, also when a large
// raw service first passes the limit and services follow it; what follows is
// counted, not built.
TEST(DescriptionErrors, TooManyAttributesCountsTheWholeDescription)
{
    const QByteArray characteristic = "<characteristic uuid='2a19'><properties read='true' const='true'/></characteristic>";
    // The service takes 1 attribute for its declaration and 2 for each characteristic, 1 + 3 * 2 =
    // 7, so the total is 257 + 7 = 264.
    const QByteArray body = "<raw><spacer size='255'/><spacer size='2'/></raw>"  // 257, one of them counted only
                            "<service uuid='180F'>" + characteristic + characteristic + characteristic + "</service>";
    GATTParser parser;
    // Reading succeeds with too many attributes: that limit belongs to the numbering, which alone
    // knows how many each service takes.
    ASSERT_TRUE(parser.readDocument("<gatt>" + body + "</gatt>").ok());
    const Result<Numbering> database = numberAttributes(parser.model);
    ASSERT_FALSE(database);
    EXPECT_EQ(database.error().text.toStdString(), "Too many attributes 264>255\n\n");

    // 255 attributes are the most.
    GATTParser full;
    ASSERT_TRUE(full.readDocument("<gatt><raw><spacer size='248'/></raw><service uuid='180F'>" + characteristic
                                  + characteristic + characteristic + "</service></gatt>")
                    .ok());
    const Result<Numbering> fullDatabase = numberAttributes(full.model);
    ASSERT_TRUE(fullDatabase);
    // 248 spacers and the same 7 attributes make exactly 255.
    EXPECT_EQ(fullDatabase->attributes.size(), 255);
}

// A service past the limit is counted, not numbered: what it counts there
// is what it takes when numbered, whatever its kind.
TEST(Numbering, ServicesPastTheLimitCountWhatTheyTake)
{
    const struct {
        const char *body;
        int attributes;
    } cases[] = {
        {"<service uuid='180F'/>", 1},
        {"<service uuid='1810' id='a'/><service uuid='180F'><include id='a'/><include id='a'/></service>", 4},
        {"<service uuid='180F'><characteristic uuid='2a19'><properties read='true' notify='true' broadcast='true'/>"
         "<description>d</description><descriptor uuid='2904' value='01'/><descriptor uuid='2a19' write='true'/>"
         "</characteristic><characteristic uuid='2a1a'><properties read='true' indicate='true'/></characteristic>"
         "</service>",
         11},
        {"<gap><device_name/><appearance/><privacy reconnection_address='true'/><peripheral_parameters/></gap>", 11},
        {"<tx_power/>", 3},
        {"<raw><attribute uuid='2800' value='0F18'/><spacer size='3'/><attribute uuid='2a19' write='true'/></raw>", 5},
    };
    for (const auto &c : cases) {
        const QByteArray body(c.body);
        auto gatt = readGatt(body);
        EXPECT_EQ(gatt->database.attributes.size(), c.attributes) << c.body;
        // 256 attributes before it: the service is past the limit.
        const std::optional<Error> error
            = firstError("<gatt><raw><spacer size='255'/></raw><raw><spacer/></raw>" + body + "</gatt>");
        ASSERT_TRUE(error) << c.body;
        EXPECT_EQ(error->text.toStdString(), "Too many attributes " + std::to_string(256 + c.attributes) + ">255\n\n")
            << c.body;
    }
}

// Nothing of a compilation outlives it: the same description read and
// numbered twice in one process gives the same model and database.
TEST(Numbering, SameDescriptionTwiceGivesTheSameDatabase)
{
    // Touches what could carry over between runs: registered UUIDs, the advertise mask, RAM
    // contents with their dynamic handles, and an include that finds its service by id.
    const QByteArray xml = "<gatt><gap><device_name><value>Dev</value></device_name></gap>"
                           "<service uuid='180F' id='battery' advertise='true'><characteristic uuid='2a19'"
                           " id='level'><properties read='true' notify='true'/><value type='hex'>64</value>"
                           "</characteristic></service><raw><attribute uuid='2a20' write='true' value='01'/></raw>"
                           "<service uuid='1810'><include id='battery'/></service></gatt>";
    // Both results are kept until the end, so the second run happens while the first is still
    // alive and neither can disturb the other unnoticed.
    std::vector<std::unique_ptr<ReadGatt>> runs;
    for (int run = 0; run < 2; ++run) {
        runs.push_back(std::make_unique<ReadGatt>());
        ASSERT_TRUE(runs.back()->parser.readDocument(xml).ok());
        Result<Numbering> database = numberAttributes(runs.back()->model);
        ASSERT_TRUE(database);
        runs.back()->database = *database;
    }
    const ReadGatt &first = *runs.at(0);
    const ReadGatt &second = *runs.at(1);
    EXPECT_EQ(first.database.uuids.uuid16Table, second.database.uuids.uuid16Table);
    EXPECT_EQ(first.model.advertiseMask, second.model.advertiseMask);
    EXPECT_EQ(first.database.ramData, second.database.ramData);
    EXPECT_EQ(first.database.dynamicHandles, second.database.dynamicHandles);
    // Fatal on purpose, since the loop uses the first list's size to index both.
    ASSERT_EQ(first.database.attributes.size(), second.database.attributes.size());
    for (int i = 0; i < first.database.attributes.size(); ++i) {
        const Attribute &a = first.database.attributes.at(i);
        const Attribute &b = second.database.attributes.at(i);
        EXPECT_EQ(a.kind, b.kind) << i;
        // Types are references into the UUID tables, so they are equal just when both runs
        // registered their UUIDs in the same order.
        EXPECT_EQ(a.type, b.type) << i;
        EXPECT_EQ(a.access, b.access) << i;
        EXPECT_EQ(a.value, b.value) << i;
        EXPECT_EQ(a.id, b.id) << i;
    }
}

} // namespace
