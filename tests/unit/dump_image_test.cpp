#include "assigned-numbers/uuid16names.h"
#include "gattwords.h"
#include "imagedecode.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// A primary service 180F with a constant level 64: 60 bytes ending at
// 0xF7E0, then a 32-byte configuration block.
QByteArray workedExample()
{
    return QByteArray::fromHex("02 03 00 19 2A 64"                                        // constant data
                               "00 01 04 C2 F7 02  02 01 04 A4 F7 05  04 01 04 A9 F7 01" // attributes
                               "00 28 01 28 03 28 0F 18 19 2A"                           // 16-bit UUIDs
                               "AA F7 BC F7 BC F7"                                       // pointers
                               "03 00 00 1F")                                            // header
        + QByteArray(16 + 32, '\0');
}

// The same image laid out to end at another window address: every address
// in it moves with the end.
QByteArray workedExampleEndingAt(int end)
{
    QByteArray file = workedExample();
    const int shift = end - 0xF7E0;
    for (int at : {6 + 3, 12 + 3, 18 + 3, 34, 36, 38}) {
        const int address = (quint8(file.at(at)) | quint8(file.at(at + 1)) << 8) + shift;
        file[at] = char(address & 0xFF);
        file[at + 1] = char(address >> 8);
    }
    return file;
}

constexpr int ImageLength = 60;
constexpr int PointerTable = 34; // offset of the pointer table in the file

TEST(UuidText, NamesAssignedNumbersAndWritesLongUuidsDashed)
{
    const struct {
        const char *hex; // least significant byte first
        const char *text;
    } cases[] = {
        {"0028", "2800 Primary Service"},
        {"0328", "2803 Characteristic"},
        {"0229", "2902 Client Characteristic Configuration"},
        {"0018", "1800 Generic Access Profile"},
        {"0f18", "180F Battery Service"},
        {"192a", "2A19 Battery Level"},
        {"372a", "2A37 Heart Rate Measurement"},
        // Numbers that are no assigned attribute: unassigned, or assigned to
        // something else (a Bluetooth classic service class, a member).
        {"f0ff", "FFF0"},
        {"ff2b", "2BFF"},
        {"0111", "1101"},
        {"9ffe", "FE9F"},
        {"0000", "0000"},
        {"9ecadc240ee5a9e093f3a3b50100406e", "6e400001-b5a3-f393-e0a9-e50e24dcca9e"},
        {"030201", "010203"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(uuidText(QByteArray::fromHex(c.hex)), QString::fromLatin1(c.text)) << c.hex;
}

// The lookup searches the generated table by halves.
TEST(AssignedNames, TheGeneratedTableIsInAscendingOrderAndEveryNameIsFound)
{
    ASSERT_GT(AssignedUuid16NameCount, 0);
    for (int i = 0; i < AssignedUuid16NameCount; ++i) {
        const AssignedUuidName &entry = AssignedUuid16Names[i];
        if (i > 0)
            EXPECT_LT(AssignedUuid16Names[i - 1].uuid, entry.uuid) << i;
        EXPECT_STREQ(assignedUuid16Name(entry.uuid), entry.name) << entry.uuid;
    }
    EXPECT_EQ(assignedUuid16Name(0x17FF), nullptr);
    EXPECT_EQ(assignedUuid16Name(0x10000), nullptr);
}

TEST(Words, AccessAndPropertyBitsWithUnknownBitsByNumber)
{
    EXPECT_EQ(accessWords(0x00), QStringLiteral("none"));
    EXPECT_EQ(accessWords(0x9B), QStringLiteral("read, write, write-no-response, auth-read, auth-write"));
    EXPECT_EQ(accessWords(0x21), QStringLiteral("read, 0x20"));
    EXPECT_EQ(propertyWords(0x3F), QStringLiteral("broadcast, read, write-no-response, write, notify, indicate"));
    EXPECT_EQ(propertyWords(0xC2), QStringLiteral("read, 0xC0"));
}

TEST(StoredBlockLength, TheMemoryReportLengthensShortBlocksTo25Bytes)
{
    const int cases[][2] = {{0, 25}, {20, 25}, {24, 25}, {25, 25}, {32, 32}, {40, 40}};
    for (const auto &c : cases)
        EXPECT_EQ(storedBlockLength(c[0]), c[1]) << c[0];
}

TEST(DecodeImage, TheWorkedExampleIsConsistent)
{
    const DecodedImage d = decodeImage(workedExample(), {});
    EXPECT_TRUE(d.problems.isEmpty()) << d.problems.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(d.attributes.size(), 3);
    EXPECT_EQ(d.attributes.at(0).storage, Storage::ServiceUuid);
    EXPECT_EQ(d.attributes.at(0).value, QByteArray::fromHex("0f18"));
    EXPECT_EQ(d.attributes.at(2).value, QByteArray::fromHex("64"));
    EXPECT_EQ(d.constants.address, 0xF7A4);
    EXPECT_EQ(d.blobCount, 0);
}

TEST(DecodeImage, EveryCutOfTheFileIsReported)
{
    const QByteArray file = workedExample();
    for (int length = 0; length < file.size(); ++length)
        EXPECT_FALSE(decodeImage(file.left(length), {}).problems.isEmpty()) << length;
}

TEST(DecodeImage, EveryFlippedBitOfThePointerTableIsReported)
{
    for (int at = PointerTable; at < PointerTable + 6; ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray file = workedExample();
            file[at] = char(file.at(at) ^ (1 << bit));
            EXPECT_FALSE(decodeImage(file, {}).problems.isEmpty()) << at << " " << bit;
        }
    }
}

// Whatever the bytes, the decoder stays inside them; the Qt containers
// check every access in a debug build.
TEST(DecodeImage, ArbitraryBytesAreReportedWithoutReadingOutsideThem)
{
    std::mt19937 random(9);
    for (int length = 0; length < 400; length += 7) {
        QByteArray file(length, '\0');
        for (char &c : file)
            c = char(random() & 0xFF);
        for (int blobs : {-1, 0, 3}) {
            ImageOptions options;
            if (blobs >= 0)
                options.blobs = blobs;
            EXPECT_FALSE(decodeImage(file, options).problems.isEmpty()) << length << " " << blobs;
        }
    }
    // Nor does any flipped bit of the image; an image found consistent
    // always holds as many entries as its header counts.
    const QByteArray good = workedExample();
    for (int at = 0; at < ImageLength; ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray file = good;
            file[at] = char(file.at(at) ^ (1 << bit));
            const DecodedImage d = decodeImage(file, {});
            if (d.problems.isEmpty()) {
                EXPECT_EQ(d.attributes.size(), d.attributeCount) << at << " " << bit;
            }
        }
    }
}

TEST(ConsistentBase, WhereThePointersSayTheImageWasLaidOut)
{
    const struct {
        int end;            // window address at which the image was laid out
        int givenBase;      // the base it is read with
        int expectedBase;   // what the note names
    } cases[] = {
        {0xE7E0, 0x1F800, 0x1E800},
        {0x8040, 0x1F800, 0x18060}, // the lowest end the window allows, nearly
        {0xFFE0, 0x1F800, 0x20000},
        {0xF7E0, 0x1E800, 0x1F800},
        {0xF7E0, 0x8030, 0xF800},   // in the first 64 KiB, like the base given
    };
    for (const auto &c : cases) {
        const QByteArray file = workedExampleEndingAt(c.end);
        ImageOptions read;
        read.baseAddress = c.givenBase;
        EXPECT_FALSE(decodeImage(file, read).problems.isEmpty()) << std::hex << c.end;
        EXPECT_EQ(consistentBase(file, read), std::optional<int>(c.expectedBase)) << std::hex << c.end;
        ImageOptions atNote;
        atNote.baseAddress = c.expectedBase;
        EXPECT_TRUE(decodeImage(file, atNote).problems.isEmpty()) << std::hex << c.end;
    }
}

TEST(ConsistentBase, NoneForTheBaseGivenNorForADamagedImage)
{
    EXPECT_EQ(consistentBase(workedExample(), {}), std::nullopt);
    // A database entry that no longer follows the one before it.
    QByteArray damaged = workedExampleEndingAt(0xE7E0);
    damaged[18 + 3] = char(damaged.at(18 + 3) + 1);
    EXPECT_EQ(consistentBase(damaged, {}), std::nullopt);
    // Told the wrong number of blobs, no place fits.
    ImageOptions oneBlob;
    oneBlob.blobs = 1;
    EXPECT_EQ(consistentBase(workedExampleEndingAt(0xE7E0), oneBlob), std::nullopt);
}

// Whatever base is named, the image is consistent there: for every
// flipped bit of a moved image, every cut, and arbitrary bytes.
TEST(ConsistentBase, AnyBaseNamedMakesTheImageConsistent)
{
    auto check = [](const QByteArray &file, const char *what, int detail) {
        const std::optional<int> base = consistentBase(file, {});
        if (!base)
            return 0;
        ImageOptions options;
        options.baseAddress = *base;
        EXPECT_TRUE(decodeImage(file, options).problems.isEmpty()) << what << " " << detail;
        return 1;
    };
    const QByteArray moved = workedExampleEndingAt(0xE7E0);
    int named = 0;
    for (int at = 0; at < ImageLength; ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray file = moved;
            file[at] = char(file.at(at) ^ (1 << bit));
            named += check(file, "flipped bit", at * 8 + bit);
        }
    }
    // Bits of the value and of the UUID table's 2801, which nothing
    // refers to, leave the image consistent at its own base.
    EXPECT_GT(named, 0);
    for (int length = 0; length < moved.size(); ++length)
        check(moved.left(length), "cut", length);
    std::mt19937 random(11);
    for (int length = 0; length < 400; length += 7) {
        QByteArray file(length, '\0');
        for (char &c : file)
            c = char(random() & 0xFF);
        check(file, "random", length);
    }
}

} // namespace
