#include "assigned-numbers/uuid16names.h"
#include "gattdumpcommand.h"
#include "gattwords.h"
#include "imagedecode.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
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

QByteArray word16(int value)
{
    QByteArray bytes;
    bytes.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
    return bytes;
}

// The worked example as gattcompile lays it out with more pieces: blobs in
// front (blob n-1 first, as the image grows from its end), a 128-bit UUID
// table, 16-bit UUIDs after the five of the example. Its end stays 0xF7E0.
struct ExampleLayout {
    QList<QByteArray> blobs;
    QByteArray uuid128s;
    QByteArray moreUuid16s;
    bool service128 = false; // handle 1 declares the first 128-bit UUID
};

QByteArray laidOut(const ExampleLayout &e)
{
    QByteArray front;
    for (qsizetype i = e.blobs.size() - 1; i >= 0; --i)
        front += e.blobs.at(i);
    const int uuid16Length = 10 + int(e.moreUuid16s.size());
    const int length = int(front.size()) + 6 + 18 + int(e.uuid128s.size()) + uuid16Length + 2 * int(e.blobs.size()) + 6 + 20;
    const int start = 0xF7E0 - length;
    const int constants = start + int(front.size());
    const int database = constants + 6;
    const int uuid128 = database + 18;
    const int uuid16 = uuid128 + int(e.uuid128s.size());
    QByteArray pointers;
    int at = start;
    for (qsizetype i = e.blobs.size() - 1; i >= 0; --i) {
        pointers += word16(at);
        at += int(e.blobs.at(i).size());
    }
    pointers += word16(database) + word16(uuid128) + word16(uuid16);
    const QByteArray service = e.service128 ? QByteArray::fromHex("000104") + word16(uuid128) + QByteArray::fromHex("10")
                                            : QByteArray::fromHex("000104") + word16(uuid16 + 6) + QByteArray::fromHex("02");
    return front + QByteArray::fromHex("020300192A64") + service
        + QByteArray::fromHex("020104") + word16(constants) + QByteArray::fromHex("05")
        + QByteArray::fromHex("040104") + word16(constants + 5) + QByteArray::fromHex("01")
        + e.uuid128s + QByteArray::fromHex("0028012803280F18192A") + e.moreUuid16s + pointers
        + QByteArray::fromHex("0300001F") + QByteArray(16 + 32, '\0');
}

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
        if (i > 0) {
            EXPECT_LT(AssignedUuid16Names[i - 1].uuid, entry.uuid) << i;
        }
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

// Every byte of an image belongs to one of its pieces. The blobs, the
// constant data, the attribute database, the pointer table and the header
// account for theirs from the pointers, the header's count and the constant
// data's references; the UUID tables reach up to the last UUID that an
// attribute refers to (the 16-bit table at least over the three declaration
// types), and what lies after it is in no piece.
TEST(PieceAccounting, UuidTableBytesThatNoAttributeRefersToAreInNoPiece)
{
    const QByteArray uuid128 = QByteArray::fromHex("9ecadc240ee5a9e093f3a3b50100406e");
    const struct {
        const char *what;
        QByteArray file;
        QStringList problems;
    } cases[] = {
        {"the worked example, its 2801 referred to by nothing", laidOut({}), {}},
        {"the declaration types alone, without attributes",
         QByteArray::fromHex("002801280328C0F7C0F7C0F700000" "01F") + QByteArray(16 + 32, '\0'), {}},
        {"a 16-bit UUID after the last one referred to", laidOut({{}, {}, QByteArray::fromHex("002A"), false}),
         {QStringLiteral("the last 2 bytes of the 16-bit UUID table, 0xF7C4 to 0xF7C6, hold no UUID that an "
                         "attribute refers to: no piece accounts for them")}},
        {"two of them", laidOut({{}, {}, QByteArray::fromHex("002A012A"), false}),
         {QStringLiteral("the last 4 bytes of the 16-bit UUID table, 0xF7C2 to 0xF7C6, hold no UUID that an "
                         "attribute refers to: no piece accounts for them")}},
        {"a 128-bit UUID that nothing refers to", laidOut({{}, uuid128, {}, false}),
         {QStringLiteral("the last 16 bytes of the 128-bit UUID table, 0xF7AC to 0xF7BC, hold no UUID that an "
                         "attribute refers to: no piece accounts for them")}},
        // 180F, no longer declared, is inside the table: it counts.
        {"a 128-bit UUID that the service declaration points at", laidOut({{}, uuid128, {}, true}), {}},
    };
    for (const auto &c : cases) {
        const DecodedImage d = decodeImage(c.file, {});
        EXPECT_EQ(d.problems.join(u'\n').toStdString(), c.problems.join(u'\n').toStdString()) << c.what;
        EXPECT_TRUE(d.readable) << c.what;
    }
    EXPECT_EQ(laidOut({}), workedExample());
}

// gattcompile places a blob, empty or not, in front of the constant data;
// the number of blobs is the one whose pieces account for every byte.
const QList<QList<QByteArray>> BlobLists{
    {},
    {QByteArray("USB descriptor 18b")},
    {QByteArray("abc"), QByteArray("USB descriptor 18b")},
    {QByteArray()},
    {QByteArray(), QByteArray("abc"), QByteArray()},
    {QByteArray(), QByteArray()},
};

TEST(PieceAccounting, ImagesWithBlobsAreConsistentWithTheCountFoundOrGiven)
{
    for (const QList<QByteArray> &blobs : BlobLists) {
        const QByteArray file = laidOut({blobs, {}, {}, false});
        const DecodedImage found = decodeImage(file, {});
        EXPECT_TRUE(found.problems.isEmpty()) << blobs.size() << found.problems.join(u'\n').toStdString();
        EXPECT_EQ(found.blobCount, blobs.size());
        EXPECT_TRUE(found.otherBlobCounts.isEmpty()) << blobs.size();
        ImageOptions given;
        given.blobs = int(blobs.size());
        EXPECT_TRUE(decodeImage(file, given).problems.isEmpty()) << blobs.size();
    }
}

// An image cut at its start (tail -c +N) loses its first blobs, whose
// pointers the pointer table still holds: whatever number of blobs it is
// read for, something is reported.
TEST(PieceAccounting, EveryCutOfAnImagesStartIsReportedForAnyCountOfBlobs)
{
    for (const QList<QByteArray> &blobs : BlobLists) {
        const QByteArray file = laidOut({blobs, {}, {}, false});
        qsizetype front = 0;
        for (const QByteArray &blob : blobs)
            front += blob.size();
        for (qsizetype cut = 1; cut <= front + 6; ++cut) {
            const QByteArray rest = file.mid(cut);
            EXPECT_FALSE(decodeImage(rest, {}).problems.isEmpty()) << blobs.size() << " blobs, cut " << cut;
            for (int count = 0; count <= blobs.size(); ++count) {
                ImageOptions given;
                given.blobs = count;
                EXPECT_FALSE(decodeImage(rest, given).problems.isEmpty())
                    << blobs.size() << " blobs, cut " << cut << ", read for " << count;
            }
        }
    }
}

// The largest file read is the largest image the flash window holds (up to
// window address 0xFFFF), then the configuration block: such a file is read
// where its image fits, and one byte more is refused unread.
TEST(LargestFile, TheLargestImageTheWindowHoldsWithItsBlockIsReadAndOneByteMoreIsNot)
{
    const struct {
        int configLength;
        qint64 largest;
    } cases[] = {{32, 32799}, {20, 32792}, {40, 32807}, {MaxConfigLength, 65535}};
    for (const auto &c : cases) {
        ImageOptions options;
        options.configLength = c.configLength;
        options.baseAddress = 0x1FFFF + c.configLength; // the image ends at window address 0xFFFF
        EXPECT_EQ(largestFile(options), c.largest) << c.configLength;
        const DecodedImage largest = decodeImage(QByteArray(int(c.largest), '\0'), options);
        EXPECT_TRUE(largest.readable) << c.configLength;
        EXPECT_EQ(largest.start, 0x8000) << c.configLength;
        const DecodedImage more = decodeImage(QByteArray(int(c.largest) + 1, '\0'), options);
        EXPECT_FALSE(more.readable) << c.configLength;
        EXPECT_EQ(more.problems.join(u'\n').toStdString(), tooLargeProblem(c.largest + 1, options).toStdString())
            << c.configLength;
        EXPECT_EQ(consistentBase(QByteArray(int(c.largest) + 1, '\0'), options), std::nullopt) << c.configLength;
    }
    EXPECT_EQ(tooLargeProblem(32800, {}).toStdString(),
              "the file has 32800 bytes, more than the 32799 of a configuration block of 32 bytes after the largest "
              "image the flash window holds");
    EXPECT_EQ(tooLargeProblem(-1, {}).toStdString(),
              "the file goes on past the 32799 bytes of a configuration block of 32 bytes after the largest image the "
              "flash window holds");
}

// Without --blobs the decoder tries every number of blobs whose pointer
// table the image's size allows, and tries them again for a base address
// at which an inconsistent image would be consistent. The table of n + 1
// blobs is that of n with one pointer more: reading each anew made the
// search quadratic in the image's size (30688 bytes of the image's start
// address took 24 s). Images that make every count worth a close look; each
// is decoded and searched within two seconds of processor time (the first
// took 24 s before), with what the search finds.
TEST(BlobCountSearch, TakesTimeInProportionToTheImagesSize)
{
    // Every word of the image (ending at 0xF7E0) its start address, a header
    // of zeros: every count of blobs has its table in order.
    QByteArray startWords;
    for (int i = 0; i < (30688 - 20) / 2; ++i)
        startWords += word16(0x8000);
    startWords += QByteArray(20, '\0') + QByteArray(32, '\0');
    // Half of it: 15344 bytes ending at 0xF7E0.
    QByteArray halfStartWords;
    for (int i = 0; i < (15344 - 20) / 2; ++i)
        halfStartWords += word16(0xF7E0 - 15344);
    halfStartWords += QByteArray(20, '\0') + QByteArray(32, '\0');
    const struct {
        const char *what;
        QByteArray file;
        int blobCount;
        int otherBlobCounts;
        int problems;
    } cases[] = {
        {"30688 bytes of the start address", startWords, 15328, 3, 1},
        {"15344 bytes of the start address", halfStartWords, 7656, 3, 1},
        {"30720 zero bytes", QByteArray(30720, '\0'), 0, 0, 4},
    };
    for (const auto &c : cases) {
        // Processor time, which a busy machine does not stretch.
        const std::clock_t started = std::clock();
        const DecodedImage d = decodeImage(c.file, {});
        const std::optional<int> base = consistentBase(c.file, {});
        EXPECT_LT(double(std::clock() - started) / CLOCKS_PER_SEC, 2.0) << c.what;
        EXPECT_TRUE(d.readable) << c.what;
        EXPECT_EQ(d.blobCount, c.blobCount) << c.what;
        EXPECT_EQ(d.otherBlobCounts.size(), c.otherBlobCounts) << c.what;
        EXPECT_EQ(d.problems.size(), c.problems) << c.what << d.problems.join(u'\n').toStdString();
        EXPECT_EQ(base, std::nullopt) << c.what;
    }
}

// The file's name is used as the command line gives it, byte for byte: a
// name that is not UTF-8 names its own file, not the one its decoded form
// would name.
TEST(FileNames, ANameThatIsNotUtf8NamesItsOwnFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    const QByteArray odd = folder + "n\xff.bin";
    const QByteArray decoded = folder + QString::fromUtf8("n\xff.bin").toUtf8();
    ASSERT_NE(odd, decoded);
    const QByteArray image = workedExample();
    std::ofstream(odd.constData(), std::ios::binary).write(image.constData(), image.size());
    // Under the decoded name, the image cut short: read, it fails.
    std::ofstream(decoded.constData(), std::ios::binary).write(image.constData(), image.size() - 1);
    Console stdio;
    EXPECT_EQ(runGattdump(QStringLiteral("gattdump"), QStringLiteral("1"), {"--check", odd}, stdio), 0);
    EXPECT_EQ(runGattdump(QStringLiteral("gattdump"), QStringLiteral("1"), {"--check", "--", odd}, stdio), 0);
    EXPECT_EQ(runGattdump(QStringLiteral("gattdump"), QStringLiteral("1"), {"--check", folder + "n\xfe.bin"}, stdio), 1);
    // QTemporaryDir cannot remove a name that is not UTF-8.
    std::remove(odd.constData());
}

} // namespace
