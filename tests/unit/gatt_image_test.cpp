// The attribute database image, built from hand-made models so that each
// byte can be traced to its rule.
#include "image.h"
#include "report.h"
#include "numbering.h"

#include <gtest/gtest.h>

#include <memory>

// Readable texts in failure messages.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

constexpr int RamTop = 0x1F00;
constexpr int DefaultDatabaseTop = 0x1F800 - 32;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QString hexOf(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// A 16-bit little-endian word of the image.
int wordAt(const QByteArray &image, int at)
{
    return quint8(image.at(at)) | quint8(image.at(at + 1)) << 8;
}

// A model as the reader leaves it, with the declaration types registered.
struct Model {
    GattModel model;
    Numbering database;
    QVector<ImageSection> imageSections;

    Model()
    {
        ref(uint16Bytes(PrimaryServiceType));
        ref(uint16Bytes(SecondaryServiceType));
        ref(uint16Bytes(CharacteristicType));
    }

    UuidRef ref(const QByteArray &uuid)
    {
        const Result<UuidRef> result = model.uuids.uuidRef(uuid);
        EXPECT_TRUE(result.ok());
        return result.ok() ? *result : 0;
    }

    // The new service; the pointer holds until the next one is added.
    Service *addService(const char *uuid, const QString &id = QString())
    {
        model.services.emplace_back();
        Service *service = &model.services.back();
        service->uuid = ref(hex(uuid));
        service->id = id;
        return service;
    }

    Characteristic *addCharacteristic(Service *service, const char *uuid, quint8 properties,
                                      Characteristic::ValueKind valueKind, const QByteArray &value)
    {
        service->characteristics.emplace_back();
        Characteristic &c = service->characteristics.back();
        c.uuid = ref(hex(uuid));
        c.properties = properties;
        c.valueKind = valueKind;
        c.value = value;
        return &c;
    }

    // Numbers the services and builds the image, or gives the first error.
    Result<Image> tryBuild(const QList<QByteArray> &blobs = {}, int databaseTop = DefaultDatabaseTop)
    {
        const Result<Numbering> numbered = numberAttributes(model);
        if (!numbered)
            return numbered.error();
        database = *numbered;
        return buildImage(model, database, databaseTop, RamTop, blobs);
    }

    QByteArray build(const QList<QByteArray> &blobs = {}, int databaseTop = DefaultDatabaseTop)
    {
        const Result<Image> image = tryBuild(blobs, databaseTop);
        EXPECT_TRUE(image.ok()) << (image.ok() ? "" : image.error().text.toStdString());
        if (!image)
            return {};
        imageSections = image->sections;
        return image->bytes;
    }

    QStringList sections() const
    {
        QStringList out;
        for (const ImageSection &s : imageSections)
            out << QStringLiteral("%1 %2").arg(s.name).arg(s.size);
        return out;
    }
};

// A battery service with a constant level of 100: every piece of the image.
TEST(Image, WorkedExampleByteForByte)
{
    Model m;
    Service *battery = m.addService("180F");
    m.addCharacteristic(battery, "2A19", ReadProperty, Characteristic::ConstantValue, hex("64"));
    const QByteArray image = m.build();

    EXPECT_EQ(hexOf(image), hexOf(hex(
        "02 03 00 19 2A 64"                           // constant data at F7A4
        "00 01 04 C2 F7 02  02 01 04 A4 F7 05  04 01 04 A9 F7 01" // attributes at F7AA
        "00 28 01 28 03 28 0F 18 19 2A"               // 16-bit UUIDs at F7BC
        "AA F7 BC F7 BC F7"                           // pointers
        "03 00 00 1F 00000000000000000000000000000000"))); // header
    EXPECT_EQ(m.sections(), QStringList({"Common configuration 58", "16 bit UUIDs 10", "128 bit UUIDs 0",
                                         "Attribute database 18", "Constant attributes data 6"}));
}

TEST(Image, BlobsComeFirstWithTheLastBlobLowest)
{
    Model m;
    m.addService("180F");
    const QByteArray blob0 = hex("01 02 03 04 05 06 07 08 09 0A");
    const QByteArray image = m.build({blob0, QByteArray()});
    const int n = int(image.size());
    // Blob 1 is empty; blob 0 lies at the very start of the image.
    EXPECT_EQ(image.left(10), blob0);
    const int start = 0xF7E0 - n;
    EXPECT_EQ(wordAt(image, n - 28), start);      // blob 0
    EXPECT_EQ(wordAt(image, n - 30), start);      // empty blob 1: the address of what follows
    EXPECT_EQ(wordAt(image, n - 26), start + 10); // the attributes, after an empty constant area
    EXPECT_EQ(m.sections().first(), QStringLiteral("Common configuration 62"));
    EXPECT_EQ(m.sections().last(), QStringLiteral("USB descriptor 10"));
}

TEST(Image, BlobsBeyondTheThirdAreCountedInTheSections)
{
    Model m;
    m.addService("180F");
    m.build({hex("01"), QByteArray(), hex("0203"), hex("040506"), hex("07")});
    const QStringList sections = m.sections();
    EXPECT_EQ(sections.mid(5), QStringList({"USB descriptor 1", "Vellcode 2", "Blob 3 3", "Blob 4 1"}));
}

// A RAM value's descriptor holds the RAM address of its initial value.
TEST(Image, RamValuesPointIntoAttributeRam)
{
    Model m;
    Service *s = m.addService("180F");
    m.addCharacteristic(s, "2A19", ReadProperty | WriteProperty | NotifyProperty, Characteristic::DynamicValue,
                        QByteArray(20, 'x'));
    const QByteArray image = m.build();
    const int n = int(image.size());
    const int start = 0xF7E0 - n;
    ASSERT_EQ(m.database.ramData, QByteArray(20, 'x'));
    // Constant data: the declaration, then the RAM descriptor with its
    // offset 0 turned into the RAM base 0x1F00 - 20 = 0x1EEC.
    EXPECT_EQ(hexOf(image.left(10)), hexOf(hex("1A 03 00 19 2A  1A 00 EC 1E 14")));
    EXPECT_EQ(wordAt(image, n - 18), 0x1EEC); // header: RAM base
    EXPECT_EQ(quint8(image.at(n - 16)), 3);   // header: handle of dynamic index 0
    // Entries: the value (kind 6, descriptor at offset 5, length 5), then
    // the client configuration (notify, index 0, access 0x83).
    const QByteArray value = image.mid(10 + 12, 6);
    EXPECT_EQ(hexOf(value.left(3)), QStringLiteral("04 03 06"));
    EXPECT_EQ(wordAt(value, 3), start + 5);
    EXPECT_EQ(quint8(value.at(5)), 5);
    EXPECT_EQ(hexOf(image.mid(10 + 18, 6)), QStringLiteral("05 83 08 10 00 FF"));
}

TEST(Image, ShortRamDescriptorIsLengthenedBeforeTheRamBaseIsAdded)
{
    Model m;
    Service raw;
    raw.kind = Service::Raw;
    WrittenAttribute user;
    user.type = m.ref(hex("2A19"));
    user.storage = WrittenAttribute::User;
    raw.rawAttributes.append(user);
    m.model.services.push_back(raw);
    const QByteArray image = m.build();
    // Four bytes of constant data: two zero bytes, then R = 0x1F00; the
    // entry keeps the value's own length, 0.
    EXPECT_EQ(hexOf(image.left(4)), QStringLiteral("00 00 00 1F"));
    const QByteArray entry = image.mid(4, 6);
    EXPECT_EQ(quint8(entry.at(2)), 12);
    EXPECT_EQ(wordAt(entry, 3), 0xF7E0 - int(image.size()));
    EXPECT_EQ(quint8(entry.at(5)), 0);
}

TEST(Image, IncludeDeclarationCarriesHandlesAndSixteenBitUuid)
{
    Model m;
    Service *battery = m.addService("180F", QStringLiteral("battery"));
    m.addCharacteristic(battery, "2A19", ReadProperty, Characteristic::ConstantValue, hex("64"));
    Service *device = m.addService("180A");
    device->includes.append({QStringLiteral("battery"), {}});
    const QByteArray image = m.build();
    ASSERT_EQ(m.database.attributes.size(), 5);
    // Constant data: declaration + value of battery, then the include value:
    // start 1, end 3, UUID 180F least significant first.
    EXPECT_EQ(hexOf(image.left(12)), hexOf(hex("02 03 00 19 2A 64  01 00 03 00 0F 18")));
    const int entry = 12 + 4 * 6;
    EXPECT_EQ(quint8(image.at(entry + 2)), 4);
    EXPECT_EQ(quint8(image.at(entry + 5)), 6);
}

TEST(Image, DeclarationOfA128BitServicePointsIntoThe128BitTable)
{
    Model m;
    m.addService("00112233445566778899AABBCCDDEEFF");
    m.addService("180F");
    const QByteArray image = m.build();
    const int n = int(image.size());
    const int table128 = wordAt(image, n - 24);
    const int table16 = wordAt(image, n - 22);
    // Service 0 points at 128-bit entry 0, service 1 at 16-bit entry 3.
    EXPECT_EQ(wordAt(image, 3), table128);
    EXPECT_EQ(quint8(image.at(5)), 16);
    EXPECT_EQ(wordAt(image, 6 + 3), table16 + 6);
    EXPECT_EQ(quint8(image.at(6 + 5)), 2);
    // The 128-bit table holds the UUID least significant byte first.
    EXPECT_EQ(hexOf(image.mid(12, 16)), hexOf(hex("FFEEDDCCBBAA99887766554433221100")));
}

// Sixteen RAM values fill the header's handle table; a seventeenth cannot be served.
TEST(Image, SixteenDynamicAttributesFillTheHeader)
{
    Model m;
    Service *s = m.addService("180F");
    for (int i = 0; i < 16; ++i)
        m.addCharacteristic(s, "2A19", ReadProperty, Characteristic::DynamicValue, hex("01"));
    const QByteArray image = m.build();
    const QByteArray handles = image.right(16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(quint8(handles.at(i)), 3 + 2 * i);
}

// The errors of the image, each as the value that travels back to the
// front: the exact text it prints.
TEST(ImageErrors, EachErrorIsAValue)
{
    struct Case {
        const char *name;
        void (*describe)(Model &);
        int databaseTop;
        const char *text;
    };
    const Case cases[] = {
        {"seventeen RAM values",
         [](Model &m) {
             Service *s = m.addService("180F");
             for (int i = 0; i < 17; ++i)
                 m.addCharacteristic(s, "2A19", ReadProperty, Characteristic::DynamicValue, hex("01"));
         },
         DefaultDatabaseTop, "Dynamic attribute count is 17 which is larger than maximum supported of 16\n"},
        {"an include of no service",
         [](Model &m) { m.addService("180F")->includes.append({QStringLiteral("nowhere"), {}}); },
         DefaultDatabaseTop, "Included service not found:nowhere\n\n\n"},
        {"a ninth advertised service",
         [](Model &m) {
             m.addService("180F");
             m.model.advertiseMask = 0x100;
         },
         DefaultDatabaseTop, "Too large advertising mask, only 8 services supported:256\n\n"},
        // 40 bytes of image (header 20, pointers 6, four 16-bit UUIDs 8, one
        // entry 6) with 16 bytes of window below the top.
        {"an image reaching below the window",
         [](Model &m) { m.addService("180F"); }, 0x8010, "Too large database image 40>16\n\n"},
        // Base addresses 0 and 1F: the block itself reaches below flash
        // address 0, leaving no room.
        {"a database top 32 bytes below flash address 0",
         [](Model &m) { m.addService("180F"); }, -32, "Too large database image 40>0\n\n"},
        {"a database top 1 byte below flash address 0",
         [](Model &m) { m.addService("180F"); }, -1, "Too large database image 40>0\n\n"},
    };
    for (const Case &c : cases) {
        Model m;
        c.describe(m);
        const Result<Image> image = m.tryBuild({}, c.databaseTop);
        ASSERT_FALSE(image) << c.name;
        EXPECT_EQ(image.error().text.toStdString(), c.text) << c.name;
        EXPECT_EQ(image.error().stream, Error::StandardOutput) << c.name;
    }
}

// The budget's two failures come after its lines, and the block is filled
// in either way.
TEST(Report, BudgetFailuresAreValues)
{
    struct Case {
        int coreRamEnd;
        QVector<ImageSection> sections;
        int packetBuffers;
        int psStorePages;
        const char *text; // empty: the budget holds
    };
    const Case cases[] = {
        // (0x1F00 - 3500 - 392 for one connection) / 39 bytes = 103 buffers;
        // (0x1F800 - 0x18000 - the sections) / 2048 bytes = the pages.
        {3500, {{100, QStringLiteral("Attribute database")}}, 103, 14, ""},
        {3500, {{0x6800, QStringLiteral("Attribute database")}}, 103, 2, ""},
        {0x1E00, {}, -3, 15, "No packet buffers available\n\n"},
        {3500, {{0x7000, QStringLiteral("Attribute database")}}, 103, 1, "At least 2 pages is required for PS Store\n\n"},
    };
    for (const Case &c : cases) {
        QByteArray block(32, '\0');
        block[26] = char(c.coreRamEnd & 0xFF);
        block[27] = char(c.coreRamEnd >> 8);
        const MemoryReport report = memoryReport(c.sections, 0, block, RamTop, 0x1F800);
        EXPECT_EQ(report.packetBuffers, c.packetBuffers) << c.coreRamEnd;
        EXPECT_EQ(report.psStorePages, c.psStorePages) << c.coreRamEnd;
        const Status stored = storeMemoryBudget(block, report);
        EXPECT_EQ(stored.ok() ? std::string() : stored.error().text.toStdString(), c.text) << c.coreRamEnd;
        EXPECT_EQ(quint8(block.at(24)), quint8(c.packetBuffers)) << c.coreRamEnd;
        EXPECT_EQ(quint8(block.at(23)), quint8(c.psStorePages)) << c.coreRamEnd;
    }
}

TEST(Report, LineLayout)
{
    EXPECT_EQ(reportLine(QStringLiteral("Core RAM end"), u'@', 3500),
              QStringLiteral("Core RAM end                    @ 0x00dac    3500\n"));
    EXPECT_EQ(reportLine(QStringLiteral("Connections%1").arg(1, 20), u'-', 392),
              QStringLiteral("Connections                   1 - 0x00188     392\n"));
}

} // namespace
