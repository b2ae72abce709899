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

constexpr int ImageLength = 60;
constexpr int PointerTable = 34; // offset of the pointer table in the file

TEST(UuidText, NamesDeclarationsAndWritesLongUuidsDashed)
{
    const struct {
        const char *hex; // least significant byte first
        const char *text;
    } cases[] = {
        {"0028", "2800 Primary Service"},
        {"0128", "2801 Secondary Service"},
        {"0228", "2802 Include"},
        {"0328", "2803 Characteristic"},
        {"0129", "2901 User Description"},
        {"0229", "2902 Client Configuration"},
        {"0329", "2903 Server Configuration"},
        {"192a", "2A19"},
        {"9ecadc240ee5a9e093f3a3b50100406e", "6e400001-b5a3-f393-e0a9-e50e24dcca9e"},
        {"0201", "0102"},
        {"030201", "010203"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(uuidText(QByteArray::fromHex(c.hex)), QString::fromLatin1(c.text)) << c.hex;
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

} // namespace
