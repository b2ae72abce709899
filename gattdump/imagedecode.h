// The output file of gattcompile read back: the attribute database image,
// followed by the project configuration block.
//
// The image ends just below the configuration block, and every address it
// holds is a 16-bit window address derived from that end, so the image can
// only be read when its end is known: from the base address and the length
// of the configuration file that gattcompile was given.
#pragma once

#include "configblock.h"
#include "imagelayout.h"
#include "numbers.h"

#include <QByteArray>
#include <QStringList>
#include <QVector>

#include <optional>

struct ImageOptions {
    int baseAddress = DefaultFlashBaseAddress; // flash address at which the configuration block ends
    int configLength = ConfigBlock::Size; // length of the configuration file gattcompile was given
    std::optional<int> blobs;    // number of blobs; inferred when not given
};

// The longest configuration file taken. The block has 32 bytes, but an
// earlier gattcompile took a file of any length; none is as long as the
// flash window, and the bound keeps the largest file read under 64 KiB.
constexpr int MaxConfigLength = 0x8000;

// A characteristic declaration's value: the properties byte, the value
// handle (16 bits, least significant byte first), then the UUID of the
// characteristic.
constexpr int DeclarationUuidAt = 3;
// An include declaration's value: the first and last handle of the included
// service, then its UUID when that is a 16-bit one.
constexpr int IncludeHandlesLength = 4;

// A piece of the image: window address and length.
struct Piece {
    int address = 0;
    int length = 0;
};

// How the device's stack finds an attribute's value.
enum class Storage {
    Constant,        // bytes in the constant data area
    ServiceUuid,     // a service declaration's UUID, read from a UUID table
    Include,         // an include declaration's handles and UUID, constant
    RamFixed,        // in attribute RAM, through a RAM descriptor
    RamVariable,
    Reconnection,    // the GAP reconnection address, in attribute RAM
    User,            // served by the application
    Configuration,   // client or server characteristic configuration
    PrivacyFlag,     // the GAP privacy flag, served by the stack
    Unknown,
};

// The value of an attribute kept in RAM, as the constant data area holds it.
struct RamDescriptor {
    int properties = 0;
    int dynamicIndex = 0;
    int ramAddress = 0;
    int length = 0;
};

struct AttributeEntry {
    int handle = 0;
    quint8 typeRef = 0;
    QByteArray type; // least significant byte first; empty without a type
    quint8 access = 0;
    quint8 storedKind = 0;
    int word = 0;
    quint8 length = 0;
    Storage storage = Storage::Unknown;
    QByteArray value; // the bytes the entry points at (a RAM descriptor's own bytes)
    std::optional<RamDescriptor> descriptor;
    int configBits = 0, configIndex = 0; // configuration descriptors
};

// A pointer of the pointer table, named by the piece it points at.
struct Pointer {
    QString piece;
    int address = 0;
};

struct DecodedImage {
    bool readable = false;   // false: too short, or reaching out of the window
    qint64 databaseTop = 0;  // flash address of the image's end
    int end = 0, start = 0;  // window addresses of the image's end and start
    QByteArray image, block;
    int blobCount = 0;
    QVector<int> otherBlobCounts; // further blob counts that would fit as well

    int attributeCount = 0, advertiseMask = 0, ramBase = 0;
    QVector<int> dynamicHandles; // the registered entries of the header's table

    QVector<Pointer> pointers; // as read, from the first piece of the image
    bool laidOut = false; // the pointers told the pieces apart
    Piece header, pointerTable, uuid16Table, uuid128Table, database, constants;
    QVector<Piece> blobs; // blob i at index i
    QVector<QByteArray> uuid16s, uuid128s; // least significant byte first
    QVector<AttributeEntry> attributes;

    // The hash of the attribute database, least significant byte first, as
    // a Database Hash characteristic serves it; empty when the image does
    // not hold a value it covers, and why in databaseHashUnknown.
    QByteArray databaseHash;
    QString databaseHashUnknown;

    QStringList problems; // inconsistencies, one sentence each
};

DecodedImage decodeImage(const QByteArray &file, const ImageOptions &options);

// The largest file read under these options: the largest image that the
// flash window holds, followed by the configuration block. A larger one is
// refused by its size, unread.
qint64 largestFile(const ImageOptions &options);

// What is wrong with a file larger than that: the size found, or -1 for a
// file that goes on past it (a device, a FIFO). One sentence, like the
// decoder's other problems.
QString tooLargeProblem(qint64 size, const ImageOptions &options);

// Another base address under which the file's image is consistent, asked
// for an image that the given options find inconsistent: where the window
// addresses of its pointer table say it was laid out, in the same 64 KiB of
// flash as the given base. nullopt when no such place makes it consistent (a damaged image);
// never the given base itself.
std::optional<int> consistentBase(const QByteArray &file, const ImageOptions &options);

// The length of the configuration block in the file for a configuration
// file of the given length: gattcompile's memory report lengthens a shorter
// block to hold the two counts it stores in bytes 23 and 24.
int storedBlockLength(int configLength);

// The most bytes an output file of gattcompile has: the largest image the
// flash window holds, followed by the longest configuration block.
constexpr qint64 LargestOutputFile = ImageLayout::MaxImageLength + qint64(MaxConfigLength);

// Whether the file is an output of gattcompile: an image followed by a
// configuration block, whose pointer table lays out its pieces whole at
// some base address and for some length of the block, with whatever blobs
// it holds, as gattcompile may have written it for any of them. Reads the
// pieces only where a block length leaves a header and a pointer table
// whose order and attribute count agree.
bool holdsDatabaseImage(const QByteArray &file);
