#include "imagedecode.h"

#include "bytes.h"
#include "configblock.h"
#include "databasehash.h"
#include "gattwords.h"

#include <QSet>

#include <algorithm>
#include <limits>

using namespace ImageLayout;

namespace {

// gattcompile gives the declaration types 2800, 2801 and 2803 the first
// three entries of the 16-bit UUID table, whether an attribute of the type
// follows or not: they belong to the table without a reference.
constexpr int DeclarationTypes = 3;

// The memory report stores bytes 23 and 24 of the configuration block.
constexpr int ReportedBlockLength = ConfigBlock::PacketBuffers + 1;

// The image seen through its window addresses; reads never leave it.
class ImageView
{
public:
    ImageView(const QByteArray &bytes, int start) : bytes(bytes), start(start), end(start + int(bytes.size())) {}

    const QByteArray &bytes;
    const int start, end;

    bool inside(int address, int length) const
    {
        return length >= 0 && address >= start && address + length <= end;
    }
    // The part of [address, address + length) inside the image.
    QByteArray read(int address, int length) const
    {
        const int from = std::max(address, start);
        const int to = std::min(address + length, end);
        return to > from ? bytes.mid(from - start, to - from) : QByteArray();
    }
    int byte(int address) const
    {
        return inside(address, 1) ? quint8(bytes.at(address - start)) : 0;
    }
    int word(int address) const
    {
        return byte(address) | (byte(address + 1) << 8);
    }
};

// What the pointer table of a number of blobs says, read in constant time:
// the three fixed pointers lie just before the header whatever the count,
// and blob 0's pointer just before them.
struct Layout {
    int blobCount = 0;
    int tableStart = 0;
    int lowestBlob = 0; // blob 0's address, when there are blobs
    int database = 0, uuid128 = 0, uuid16 = 0;
};

int tableStartOf(const ImageView &image, int blobs)
{
    return image.end - HeaderLength - int(pointerTableLength(blobs));
}

Layout readLayout(const ImageView &image, int blobs)
{
    Layout layout;
    layout.blobCount = blobs;
    layout.tableStart = tableStartOf(image, blobs);
    layout.database = image.word(image.end - pointerBeforeEnd(DatabasePointer));
    layout.uuid128 = image.word(image.end - pointerBeforeEnd(Uuid128TablePointer));
    layout.uuid16 = image.word(image.end - pointerBeforeEnd(Uuid16TablePointer));
    if (blobs > 0)
        layout.lowestBlob = image.word(image.end - pointerBeforeEnd(FirstBlobPointer));
    return layout;
}

// Blob i's address at index i.
QVector<int> blobPointers(const ImageView &image, const Layout &layout)
{
    QVector<int> pointers;
    for (int i = 0; i < layout.blobCount; ++i)
        pointers << image.word(image.end - pointerBeforeEnd(FirstBlobPointer + i));
    return pointers;
}

bool tableFits(const ImageView &image, int blobs)
{
    return blobs >= 0 && image.end - image.start >= HeaderLength + pointerTableLength(blobs);
}

// The largest number of blobs whose pointer table, read in the order of
// its pieces, never goes down; -1 when even the three fixed pointers do.
// The table of n + 1 blobs is that of n with one pointer before it, so one
// pass from the header down tells it for every count: a search over the
// counts need not read each table again.
int largestOrderedTable(const ImageView &image)
{
    const int fixed = tableStartOf(image, 0);
    if (!tableFits(image, 0) || image.word(fixed) > image.word(fixed + 2) || image.word(fixed + 2) > image.word(fixed + 4))
        return -1;
    int blobs = 0;
    while (tableFits(image, blobs + 1)
           && image.word(tableStartOf(image, blobs + 1)) <= image.word(tableStartOf(image, blobs)))
        ++blobs;
    return blobs;
}

// The pointers in the order of their pieces, from the image's start.
QVector<Pointer> orderedPointers(const ImageView &image, const Layout &layout)
{
    const QVector<int> blobs = blobPointers(image, layout);
    QVector<Pointer> pointers;
    for (int i = layout.blobCount - 1; i >= 0; --i)
        pointers << Pointer{QStringLiteral("blob %1").arg(i), blobs.at(i)};
    pointers << Pointer{QStringLiteral("the attribute database"), layout.database}
             << Pointer{QStringLiteral("the 128-bit UUID table"), layout.uuid128}
             << Pointer{QStringLiteral("the 16-bit UUID table"), layout.uuid16};
    return pointers;
}

// Pointers inside the image and in the order of the pieces; false when
// the pieces cannot be told from them.
bool checkPointers(const ImageView &image, const Layout &layout, QStringList *problems)
{
    const QVector<Pointer> pointers = orderedPointers(image, layout);
    bool usable = true;
    for (const Pointer &p : pointers) {
        if (p.address < image.start || p.address > layout.tableStart) {
            *problems << QStringLiteral("the pointer to %1 (%2) lies outside the image's pieces (%3 to %4)")
                             .arg(p.piece, hex16(p.address), hex16(image.start), hex16(layout.tableStart));
            usable = false;
        }
    }
    if (!usable)
        return false;
    for (int k = 0; k + 1 < pointers.size(); ++k) {
        if (pointers.at(k).address > pointers.at(k + 1).address) {
            *problems << QStringLiteral("%1 at %2 starts after %3 at %4")
                             .arg(pointers.at(k).piece, hex16(pointers.at(k).address), pointers.at(k + 1).piece,
                                  hex16(pointers.at(k + 1).address));
            usable = false;
        }
    }
    if (usable && layout.blobCount > 0 && pointers.first().address != image.start)
        *problems << QStringLiteral("%1 at %2 should start the image at %3")
                         .arg(pointers.first().piece, hex16(pointers.first().address), hex16(image.start));
    return usable;
}

void checkDatabaseSize(const Layout &layout, int attributeCount, QStringList *problems)
{
    const int length = layout.uuid128 - layout.database;
    if (length % EntryLength)
        *problems << QStringLiteral("the attribute database has %1 bytes, not a whole number of %2-byte entries")
                         .arg(length).arg(EntryLength);
    else if (length / EntryLength != attributeCount)
        *problems << QStringLiteral("the attribute database holds %1 entries, but the header counts %2 attributes")
                         .arg(length / EntryLength).arg(attributeCount);
}

bool isRamKind(int kind)
{
    return kind == StoredRam || kind == StoredRamVariable || kind == StoredReconnection || kind == StoredUser;
}

bool inUuidTables(const Layout &layout, int address)
{
    return address >= layout.uuid128 && address < layout.tableStart;
}

// An entry whose data lies in the constant data area.
struct ConstantRef {
    int handle;
    int address;
    int extent; // bytes it takes there
};

// The entries that keep data in the constant data area, in handle order;
// the area holds their data back to back.
QVector<ConstantRef> constantRefs(const ImageView &image, const Layout &layout)
{
    QVector<ConstantRef> refs;
    for (int at = layout.database; at + EntryLength <= layout.uuid128; at += EntryLength) {
        const int kind = image.byte(at + EntryKind);
        const int word = image.word(at + EntryWord);
        const int length = image.byte(at + EntryLengthByte);
        const int handle = (at - layout.database) / EntryLength + 1;
        if (kind == StoredConstant && !inUuidTables(layout, word))
            refs << ConstantRef{handle, word, length};
        else if (isRamKind(kind))
            refs << ConstantRef{handle, word, std::max(length, MinRamDescriptorBytes)};
    }
    return refs;
}

// The constant data area fills the room between blob 0 (or the image's
// start) and the attribute database; returns where it starts.
int checkConstantArea(const ImageView &image, const Layout &layout, QStringList *problems)
{
    const QVector<ConstantRef> refs = constantRefs(image, layout);
    const int lowest = layout.blobCount ? layout.lowestBlob : image.start;
    const int areaStart = layout.blobCount ? (refs.isEmpty() ? layout.database : refs.first().address) : image.start;
    if (areaStart < lowest) {
        *problems << QStringLiteral("handle %1: its data at %2 lies before the constant data area, in blob 0 at %3")
                         .arg(refs.first().handle).arg(hex16(areaStart), hex16(lowest));
        return lowest;
    }
    int expected = areaStart;
    int previous = 0;
    for (const ConstantRef &ref : refs) {
        if (ref.address != expected) {
            const QString after = previous ? QStringLiteral("after the data of handle %1").arg(previous)
                                           : QStringLiteral("at the start of the constant data");
            *problems << QStringLiteral("handle %1: its data is at %2, not at %3 %4")
                             .arg(ref.handle).arg(hex16(ref.address), hex16(expected), after);
            return areaStart;
        }
        expected = ref.address + ref.extent;
        previous = ref.handle;
    }
    if (expected != layout.database)
        *problems << QStringLiteral("the constant data ends at %1, but the attribute database starts at %2")
                         .arg(hex16(expected), hex16(layout.database));
    return areaStart;
}

// The UUID tables hold the UUIDs that the database refers to: by an
// entry's type reference, or by a service declaration pointing into them.
// Bytes after the last such UUID (past the declaration types) are in no
// piece of the image: every other piece is accounted for from end to end by
// the pointers, the header's count and the constant data's references, so
// these are what a misread pointer table leaves over, such as the pointer
// of a blob that was cut off the image's start.
void checkUuidTableUse(const ImageView &image, const Layout &layout, QStringList *problems)
{
    int used16 = layout.uuid16 + DeclarationTypes * Uuid16Length;
    int used128 = layout.uuid128;
    for (int at = layout.database; at + EntryLength <= layout.uuid128; at += EntryLength) {
        const int type = image.byte(at + EntryType);
        if (type != NoType && (type & Uuid128Flag))
            used128 = std::max(used128, layout.uuid128 + Uuid128Length * ((type & ~Uuid128Flag) + 1));
        else if (type != NoType)
            used16 = std::max(used16, layout.uuid16 + Uuid16Length * (type + 1));
        const int word = image.word(at + EntryWord);
        if (image.byte(at + EntryKind) == StoredConstant && inUuidTables(layout, word)) {
            const int end = word + image.byte(at + EntryLengthByte);
            if (word >= layout.uuid16)
                used16 = std::max(used16, end);
            else
                used128 = std::max(used128, end);
        }
    }
    // A table that is no whole number of UUIDs is a problem of its own.
    const struct {
        const char *name;
        int start, end, used, entry;
    } tables[] = {{"128-bit", layout.uuid128, layout.uuid16, used128, Uuid128Length},
                  {"16-bit", layout.uuid16, layout.tableStart, used16, Uuid16Length}};
    for (const auto &t : tables) {
        if (t.used < t.end && (t.end - t.start) % t.entry == 0)
            *problems << QStringLiteral("the last %1 bytes of the %2 UUID table, %3 to %4, hold no UUID that an "
                                        "attribute refers to: no piece accounts for them")
                             .arg(t.end - t.used).arg(QLatin1String(t.name), hex16(t.used), hex16(t.end));
    }
}

// How well the pointer table of this many blobs describes the pieces:
// not at all; consistently, but with bytes of the UUID tables that no piece
// accounts for (the pointers of blobs that are not there, read as UUIDs);
// or consistently, every byte in a piece.
enum class Fit { None, BytesLeftOver, Whole };

// orderedBlobs is largestOrderedTable() of the image's bytes.
Fit layoutFit(const ImageView &image, int blobs, int attributeCount, int orderedBlobs)
{
    if (!tableFits(image, blobs))
        return Fit::None;
    const int tableStart = tableStartOf(image, blobs);
    if (blobs > 0 && image.word(tableStart) != image.start)
        return Fit::None; // the first blob's pointer must name the image's start
    // As checkPointers() finds them: in the order of their pieces, the
    // lowest from the image's start, the highest up to the pointer table.
    const Layout layout = readLayout(image, blobs);
    const int lowest = blobs > 0 ? image.start : layout.database;
    if (blobs > orderedBlobs || lowest < image.start || layout.uuid16 > tableStart)
        return Fit::None;
    QStringList problems;
    checkDatabaseSize(layout, attributeCount, &problems);
    if (!problems.isEmpty())
        return Fit::None;
    checkConstantArea(image, layout, &problems);
    if (!problems.isEmpty())
        return Fit::None;
    checkUuidTableUse(image, layout, &problems);
    return problems.isEmpty() ? Fit::Whole : Fit::BytesLeftOver;
}

// Where the image ends when its own pointers are taken at their word: the
// window addresses at which an image of this many blobs, read from its
// bytes alone, could end. With blobs, blob n-1's pointer names the image's
// start. Without, the constant data starts the image, and the first entry
// keeping data there points at that start; the database lies wherever a
// 16-bit UUID table of some whole number of entries puts it, and each such
// place gives the start that would make the first entry point there.
// orderedBlobs is largestOrderedTable() of the bytes.
QVector<int> endsOfLayout(const QByteArray &bytes, int blobs, int attributeCount, int orderedBlobs)
{
    const int size = int(bytes.size());
    const ImageView raw(bytes, 0); // file offsets
    const int tableOffset = tableStartOf(raw, blobs);
    QVector<int> ends;
    if (blobs > 0) {
        // Only pointers in the order of their pieces, up to the pointer table, can name it.
        const int start = raw.word(tableOffset);
        const int last = raw.word(size - pointerBeforeEnd(Uuid16TablePointer));
        if (blobs <= orderedBlobs && last <= start + tableOffset)
            ends << start + size;
        return ends;
    }
    const int database = raw.word(tableOffset), uuid128 = raw.word(tableOffset + 2), uuid16 = raw.word(tableOffset + 4);
    if (uuid128 - database != EntryLength * attributeCount || uuid16 < uuid128 || (uuid16 - uuid128) % Uuid128Length)
        return ends;
    for (int databaseOffset = tableOffset - (uuid16 - database); databaseOffset >= 0; databaseOffset -= Uuid16Length) {
        const int start = database - databaseOffset;
        int first = -1;
        for (int at = databaseOffset; first < 0 && at < databaseOffset + EntryLength * attributeCount; at += EntryLength) {
            const int kind = raw.byte(at + EntryKind);
            const int word = raw.word(at + EntryWord);
            const bool inTables = word >= uuid128 && word < start + tableOffset;
            if ((kind == StoredConstant && !inTables) || isRamKind(kind))
                first = word;
        }
        if (first == start || (first < 0 && databaseOffset == 0))
            ends << start + size;
    }
    return ends;
}

class Decoder
{
public:
    Decoder(DecodedImage &d, const ImageView &image) : d(d), image(image) {}

    void decode(const std::optional<int> &blobs)
    {
        readHeader();
        if (!chooseBlobCount(blobs))
            return;
        layout = readLayout(image, d.blobCount);
        d.pointerTable = {layout.tableStart, int(pointerTableLength(d.blobCount))};
        d.pointers = orderedPointers(image, layout);
        if (!checkPointers(image, layout, &d.problems))
            return;
        checkDatabaseSize(layout, d.attributeCount, &d.problems);
        const int constantStart = checkConstantArea(image, layout, &d.problems);
        placePieces(constantStart);
        readUuidTables();
        checkUuidTableUse(image, layout, &d.problems);
        for (int at = layout.database; at + EntryLength <= layout.uuid128; at += EntryLength)
            d.attributes << readEntry(at);
        checkHeader();
        checkDeclarations();
        checkIncludes();
        checkDynamicTable();
        checkRamValues();
        checkConfigurations();
        hashDatabase();
        checkDatabaseHashValues();
    }

private:
    DecodedImage &d;
    const ImageView &image;
    Layout layout;

    void readHeader()
    {
        const int at = image.end - HeaderLength;
        d.header = {at, HeaderLength};
        d.attributeCount = image.byte(at + HeaderAttributeCount);
        d.advertiseMask = image.byte(at + HeaderAdvertiseMask);
        d.ramBase = image.word(at + HeaderRamBase);
        // Unused entries of the dynamic handle table are 0, which is no handle.
        int registered = HeaderLength - HeaderDynamicHandles;
        while (registered > 0 && image.byte(at + HeaderDynamicHandles + registered - 1) == 0)
            --registered;
        for (int i = 0; i < registered; ++i)
            d.dynamicHandles << image.byte(at + HeaderDynamicHandles + i);
    }

    bool chooseBlobCount(const std::optional<int> &blobs)
    {
        if (blobs) {
            d.blobCount = *blobs;
            if (tableFits(image, *blobs))
                return true;
            d.problems << QStringLiteral("an image of %1 bytes has no room for the pointer table of %2 blobs")
                              .arg(image.end - image.start).arg(*blobs);
            return false;
        }
        // The counts whose pieces account for every byte; failing those, the
        // ones that leave bytes over, which the decoding then reports.
        QVector<int> fitting, leavingBytes;
        const int orderedBlobs = largestOrderedTable(image);
        for (int n = 0; tableFits(image, n); ++n) {
            const Fit fit = layoutFit(image, n, d.attributeCount, orderedBlobs);
            if (fit == Fit::Whole)
                fitting << n;
            else if (fit == Fit::BytesLeftOver)
                leavingBytes << n;
        }
        if (fitting.isEmpty())
            fitting = leavingBytes;
        if (fitting.isEmpty()) {
            d.problems << QStringLiteral("no number of blobs gives a consistent pointer table; "
                                         "the image is read as one without blobs");
            d.blobCount = 0;
            return true;
        }
        d.blobCount = fitting.takeFirst();
        d.otherBlobCounts = fitting;
        return true;
    }

    void placePieces(int constantStart)
    {
        d.laidOut = true;
        d.uuid16Table = {layout.uuid16, layout.tableStart - layout.uuid16};
        d.uuid128Table = {layout.uuid128, layout.uuid16 - layout.uuid128};
        d.database = {layout.database, layout.uuid128 - layout.database};
        d.constants = {constantStart, std::max(0, layout.database - constantStart)};
        const QVector<int> pointers = blobPointers(image, layout);
        for (int i = 0; i < d.blobCount; ++i) {
            const int next = i == 0 ? constantStart : pointers.at(i - 1);
            d.blobs << Piece{pointers.at(i), std::max(0, next - pointers.at(i))};
        }
    }

    void readUuidTables()
    {
        if (d.uuid16Table.length % Uuid16Length)
            d.problems << QStringLiteral("the 16-bit UUID table has %1 bytes, an odd number").arg(d.uuid16Table.length);
        for (int i = 0; i + Uuid16Length <= d.uuid16Table.length; i += Uuid16Length)
            d.uuid16s << image.read(d.uuid16Table.address + i, Uuid16Length);
        if (d.uuid128Table.length % Uuid128Length)
            d.problems << QStringLiteral("the 128-bit UUID table has %1 bytes, not a whole number of 16-byte UUIDs")
                              .arg(d.uuid128Table.length);
        for (int i = 0; i + Uuid128Length <= d.uuid128Table.length; i += Uuid128Length)
            d.uuid128s << image.read(d.uuid128Table.address + i, Uuid128Length);
    }

    void problem(const AttributeEntry &e, const QString &text)
    {
        d.problems << QStringLiteral("handle %1: %2").arg(e.handle).arg(text);
    }

    void resolveType(AttributeEntry &e)
    {
        if (e.typeRef == NoType)
            return;
        const bool is128 = e.typeRef & Uuid128Flag;
        const QVector<QByteArray> &table = is128 ? d.uuid128s : d.uuid16s;
        const int index = e.typeRef & ~Uuid128Flag;
        if (index < table.size())
            e.type = table.at(index);
        else
            problem(e, QStringLiteral("its type reference 0x%1 lies outside the %2 UUID table (%3 entries)")
                           .arg(e.typeRef, 2, 16, QLatin1Char('0'))
                           .arg(QLatin1String(is128 ? "128-bit" : "16-bit"))
                           .arg(table.size()));
    }

    // The bytes an entry points at, as far as they lie inside the image.
    QByteArray readData(const AttributeEntry &e, int length)
    {
        if (!image.inside(e.word, length))
            problem(e, QStringLiteral("its %1 bytes at %2 run outside the image").arg(length).arg(hex16(e.word)));
        return image.read(e.word, length);
    }

    // A service declaration names its UUID by pointing into a UUID table.
    void readServiceUuid(AttributeEntry &e)
    {
        e.storage = Storage::ServiceUuid;
        const bool in16 = e.word >= d.uuid16Table.address;
        const Piece &table = in16 ? d.uuid16Table : d.uuid128Table;
        const int entryLength = in16 ? Uuid16Length : Uuid128Length;
        if ((e.word - table.address) % entryLength || e.length != entryLength)
            problem(e, QStringLiteral("its %1 bytes at %2 are not an entry of the %3 UUID table")
                           .arg(e.length).arg(hex16(e.word), QLatin1String(in16 ? "16-bit" : "128-bit")));
        e.value = readData(e, e.length);
    }

    void readRamValue(AttributeEntry &e)
    {
        const QByteArray data = readData(e, std::max(int(e.length), MinRamDescriptorBytes));
        if (e.length == RamDescriptorLength && data.size() == RamDescriptorLength) {
            e.value = data;
            e.descriptor = RamDescriptor{quint8(data.at(0)), quint8(data.at(1)), littleEndian16At(data, 2),
                                         quint8(data.at(4))};
        } else if (!(e.storedKind == StoredUser && e.length == 0)) {
            // Only a raw user attribute, served by the application, has none.
            problem(e, QStringLiteral("its RAM descriptor has %1 bytes, not %2").arg(e.length).arg(RamDescriptorLength));
        }
    }

    AttributeEntry readEntry(int at)
    {
        AttributeEntry e;
        e.handle = (at - layout.database) / EntryLength + 1;
        e.typeRef = quint8(image.byte(at + EntryType));
        e.access = quint8(image.byte(at + EntryAccess));
        e.storedKind = quint8(image.byte(at + EntryKind));
        e.word = image.word(at + EntryWord);
        e.length = quint8(image.byte(at + EntryLengthByte));
        resolveType(e);
        switch (e.storedKind) {
        case StoredConstant:
            if (inUuidTables(layout, e.word)) {
                readServiceUuid(e);
            } else {
                e.storage = uuid16Value(e.type) == IncludeType ? Storage::Include : Storage::Constant;
                e.value = readData(e, e.length);
            }
            break;
        case StoredRam:
        case StoredRamVariable:
        case StoredReconnection:
        case StoredUser:
            e.storage = e.storedKind == StoredRam            ? Storage::RamFixed
                        : e.storedKind == StoredRamVariable  ? Storage::RamVariable
                        : e.storedKind == StoredReconnection ? Storage::Reconnection
                                                             : Storage::User;
            readRamValue(e);
            break;
        case StoredConfiguration:
            e.storage = Storage::Configuration;
            e.configBits = e.word & 0xFF;
            e.configIndex = e.word >> 8;
            break;
        case StoredPrivacyFlag:
            e.storage = Storage::PrivacyFlag;
            break;
        default:
            problem(e, QStringLiteral("its storage kind %1 is unknown").arg(e.storedKind));
        }
        return e;
    }

    const AttributeEntry *entry(int handle) const
    {
        return handle >= 1 && handle <= d.attributes.size() ? &d.attributes.at(handle - 1) : nullptr;
    }

    void checkHeader()
    {
        if (d.ramBase > RamTop)
            d.problems << QStringLiteral("the attribute RAM starts at %1, above the top of RAM %2")
                              .arg(hex16(d.ramBase), hex16(RamTop));
        int primaries = 0;
        for (const AttributeEntry &e : d.attributes)
            primaries += uuid16Value(e.type) == PrimaryServiceType;
        for (int bit = AdvertiseBits - 1; bit >= 0; --bit) {
            if ((d.advertiseMask >> bit) & 1) {
                if (bit >= primaries)
                    d.problems << QStringLiteral("the advertising mask 0x%1 names service %2, but the database "
                                                 "declares %3 primary services")
                                      .arg(d.advertiseMask, 2, 16, QLatin1Char('0')).arg(bit).arg(primaries);
                break;
            }
        }
    }

    void checkDeclarations()
    {
        for (const AttributeEntry &e : d.attributes) {
            if (uuid16Value(e.type) != CharacteristicType || e.storage != Storage::Constant)
                continue;
            const int size = int(e.value.size());
            if (size != DeclarationUuidAt + Uuid16Length && size != DeclarationUuidAt + Uuid128Length) {
                problem(e, QStringLiteral("its characteristic declaration has %1 bytes, not 5 or 19").arg(size));
                if (size < DeclarationUuidAt)
                    continue;
            }
            const int valueHandle = littleEndian16At(e.value, 1);
            const AttributeEntry *value = entry(valueHandle);
            if (valueHandle != e.handle + 1) {
                problem(e, QStringLiteral("the characteristic declaration points at handle %1, not at the next "
                                          "handle %2").arg(valueHandle).arg(e.handle + 1));
            } else if (!value) {
                problem(e, QStringLiteral("the characteristic declaration points at handle %1, past the last "
                                          "attribute").arg(valueHandle));
            } else if (value->type != e.value.mid(DeclarationUuidAt)) {
                problem(e, QStringLiteral("the characteristic declaration names %1, but handle %2 has the type %3")
                               .arg(uuidText(e.value.mid(DeclarationUuidAt))).arg(valueHandle)
                               .arg(value->type.isEmpty() ? QStringLiteral("none") : uuidText(value->type)));
            } else if (value->descriptor && value->descriptor->properties != quint8(e.value.at(0))) {
                problem(e, QStringLiteral("the characteristic declaration has the properties %1, but the RAM "
                                          "descriptor of handle %2 has %3")
                               .arg(propertyWords(quint8(e.value.at(0)))).arg(valueHandle)
                               .arg(propertyWords(quint8(value->descriptor->properties))));
            }
            if (value && valueHandle == e.handle + 1)
                checkPropertiesHonoured(e, *value);
        }
    }

    // A client can write a value only where the stack can change it, and
    // can have it notified or indicated only through a client
    // configuration descriptor of its characteristic.
    void checkPropertiesHonoured(const AttributeEntry &declaration, const AttributeEntry &value)
    {
        const quint8 properties = quint8(declaration.value.at(0));
        const quint8 writes = properties & (WriteProperty | WriteNoResponseProperty);
        if (writes && keptConstant(value))
            problem(declaration, QStringLiteral("the characteristic declaration allows %1, but its value at handle "
                                                "%2 is a constant, which nothing can write")
                                     .arg(propertyWords(writes)).arg(value.handle));
        const quint8 pushed = properties & (NotifyProperty | IndicateProperty);
        if (pushed && !hasClientConfiguration(value.handle))
            problem(declaration, QStringLiteral("the characteristic declaration allows %1, but its characteristic "
                                                "has no client characteristic configuration descriptor (2902)")
                                     .arg(propertyWords(pushed)));
    }

    // A value in the constant data area or a UUID table: not in RAM, not
    // served by the application or the stack.
    static bool keptConstant(const AttributeEntry &e)
    {
        return e.storage == Storage::Constant || e.storage == Storage::ServiceUuid || e.storage == Storage::Include;
    }

    // The descriptors of a characteristic are the attributes after its
    // value, up to the next declaration. A 2902 counts only when the image
    // stores it as a configuration descriptor: one stored as a plain value
    // turns nothing on.
    bool hasClientConfiguration(int valueHandle) const
    {
        for (int h = valueHandle + 1; h <= d.attributes.size(); ++h) {
            const AttributeEntry &e = d.attributes.at(h - 1);
            const int type = uuid16Value(e.type);
            if (isDeclaration(type))
                return false;
            if (type == ClientConfigurationType && e.storage == Storage::Configuration)
                return true;
        }
        return false;
    }

    static bool isDeclaration(int type)
    {
        return type == PrimaryServiceType || type == SecondaryServiceType || type == IncludeType
            || type == CharacteristicType;
    }

    // The UUID that a service declaration declares, least significant byte first.
    static QByteArray declaredService(const AttributeEntry &e)
    {
        const int type = uuid16Value(e.type);
        if (type != PrimaryServiceType && type != SecondaryServiceType)
            return {};
        return e.value;
    }

    void checkIncludes()
    {
        for (const AttributeEntry &e : d.attributes) {
            if (e.storage != Storage::Include)
                continue;
            const int size = int(e.value.size());
            if (size != IncludeHandlesLength && size != IncludeHandlesLength + Uuid16Length) {
                problem(e, QStringLiteral("its include declaration has %1 bytes, not 4 or 6").arg(size));
                continue;
            }
            const int first = littleEndian16At(e.value, 0), last = littleEndian16At(e.value, 2);
            const AttributeEntry *service = entry(first);
            if (!service || last < first || last > d.attributes.size()) {
                problem(e, QStringLiteral("the include names handles %1 to %2, outside the database's 1 to %3")
                               .arg(first).arg(last).arg(d.attributes.size()));
                continue;
            }
            const QByteArray uuid = declaredService(*service);
            if (uuid.isEmpty()) {
                problem(e, QStringLiteral("the include's first handle %1 is not a service declaration").arg(first));
            } else if (size == IncludeHandlesLength + Uuid16Length && uuid != e.value.mid(IncludeHandlesLength)) {
                problem(e, QStringLiteral("the include names the service %1, but handle %2 declares %3")
                               .arg(uuidText(e.value.mid(IncludeHandlesLength))).arg(first).arg(uuidText(uuid)));
            } else if (size == IncludeHandlesLength && uuid.size() == Uuid16Length) {
                problem(e, QStringLiteral("the include leaves out the 16-bit UUID %1 of handle %2")
                               .arg(uuidText(uuid)).arg(first));
            }
        }
    }

    void checkDynamicTable()
    {
        for (int i = 0; i < d.dynamicHandles.size(); ++i) {
            const int handle = d.dynamicHandles.at(i);
            const AttributeEntry *e = entry(handle);
            if (!e)
                d.problems << QStringLiteral("dynamic index %1 names handle %2, which is not in the database")
                                  .arg(i).arg(handle);
            else if (!e->descriptor)
                d.problems << QStringLiteral("dynamic index %1 names handle %2, which has no RAM descriptor")
                                  .arg(i).arg(handle);
        }
    }

    bool registered(int index, int handle) const
    {
        return index < d.dynamicHandles.size() && d.dynamicHandles.at(index) == (handle & 0xFF);
    }

    void checkRamValues()
    {
        for (const AttributeEntry &e : d.attributes) {
            if (!e.descriptor)
                continue;
            const RamDescriptor &r = *e.descriptor;
            if (!registered(r.dynamicIndex, e.handle))
                problem(e, QStringLiteral("its RAM descriptor has dynamic index %1, which the header does not "
                                          "give to this handle").arg(r.dynamicIndex));
            if (r.ramAddress < d.ramBase || r.ramAddress + r.length > RamTop)
                problem(e, QStringLiteral("its %1 bytes at RAM %2 lie outside the attribute RAM (%3 to %4)")
                               .arg(r.length).arg(hex16(r.ramAddress), hex16(d.ramBase), hex16(RamTop)));
        }
        checkRamBlock();
    }

    // The attribute RAM block holds the initial values of the RAM values
    // back to back, and nothing else.
    void checkRamBlock()
    {
        QVector<const AttributeEntry *> values;
        for (const AttributeEntry &e : d.attributes) {
            if (e.descriptor)
                values << &e;
        }
        std::stable_sort(values.begin(), values.end(), [](const AttributeEntry *a, const AttributeEntry *b) {
            return a->descriptor->ramAddress < b->descriptor->ramAddress;
        });
        int expected = d.ramBase;
        for (const AttributeEntry *e : values) {
            if (e->descriptor->ramAddress != expected) {
                const QString place = expected == d.ramBase ? QStringLiteral("start the attribute RAM at")
                                                            : QStringLiteral("follow the RAM value ending at");
                problem(*e, QStringLiteral("its value at RAM %1 does not %2 %3")
                                .arg(hex16(e->descriptor->ramAddress), place, hex16(expected)));
                return;
            }
            expected += e->descriptor->length;
        }
        if (expected != RamTop)
            d.problems << QStringLiteral("the RAM values fill the attribute RAM from %1 to %2, not up to its top %3")
                              .arg(hex16(d.ramBase), hex16(expected), hex16(RamTop));
    }

    // The value handle of the characteristic declaration that a descriptor
    // belongs to, or 0.
    int characteristicValue(int handle) const
    {
        for (int h = handle - 1; h >= 1; --h) {
            const AttributeEntry &e = d.attributes.at(h - 1);
            const int type = uuid16Value(e.type);
            if (type == PrimaryServiceType || type == SecondaryServiceType)
                return 0;
            if (type == CharacteristicType && e.value.size() > DeclarationUuidAt)
                return littleEndian16At(e.value, 1);
        }
        return 0;
    }

    // The database as a client sees it, hashed. A declaration or extended
    // properties descriptor whose value lives in RAM or comes from the
    // application leaves the hash unknown: the image does not hold its value.
    void hashDatabase()
    {
        QVector<HashedAttribute> view;
        for (const AttributeEntry &e : d.attributes) {
            HashedAttribute hashed{e.handle, e.type, {}};
            if (hashPart(e.type) == HashPart::HandleTypeAndValue) {
                if (e.storage != Storage::Constant && e.storage != Storage::ServiceUuid
                    && e.storage != Storage::Include) {
                    d.databaseHashUnknown = QStringLiteral("the image does not hold the value of handle %1 (%2)")
                                                .arg(e.handle).arg(uuidText(e.type));
                    return;
                }
                hashed.value = e.value;
            }
            view << hashed;
        }
        d.databaseHash = databaseHash(view);
    }

    // A Database Hash value that is not the database's hash was computed
    // for another database: a client that cached this one would not know.
    void checkDatabaseHashValues()
    {
        for (const AttributeEntry &e : d.attributes) {
            if (uuid16Value(e.type) != DatabaseHashUuid)
                continue;
            if (e.storage == Storage::Constant && !d.databaseHash.isEmpty() && e.value != d.databaseHash)
                problem(e, QStringLiteral("its Database Hash %1 is not the database's hash %2: it was computed for"
                                          " another database")
                               .arg(hexBytes(e.value), hexBytes(d.databaseHash)));
            else if (e.descriptor && e.descriptor->length != DatabaseHashLength)
                problem(e, QStringLiteral("its Database Hash takes %1 of RAM, not %2")
                               .arg(e.descriptor->length == 1 ? QStringLiteral("1 byte")
                                                              : QStringLiteral("%1 bytes").arg(e.descriptor->length))
                               .arg(DatabaseHashLength));
        }
    }

    void checkConfigurations()
    {
        for (const AttributeEntry &e : d.attributes) {
            if (e.storage != Storage::Configuration)
                continue;
            if (e.configIndex >= d.dynamicHandles.size()) {
                problem(e, QStringLiteral("the configuration descriptor names dynamic index %1, but %2 are registered")
                               .arg(e.configIndex).arg(d.dynamicHandles.size()));
                continue;
            }
            const int configured = d.dynamicHandles.at(e.configIndex);
            const int value = characteristicValue(e.handle);
            if (value && (value & 0xFF) != configured)
                problem(e, QStringLiteral("the configuration descriptor configures handle %1, not its "
                                          "characteristic's value at handle %2").arg(configured).arg(value));
        }
    }
};

} // namespace

int storedBlockLength(int configLength)
{
    return std::max(configLength, ReportedBlockLength);
}

qint64 largestFile(const ImageOptions &options)
{
    return MaxImageLength + qint64(storedBlockLength(options.configLength));
}

QString tooLargeProblem(qint64 size, const ImageOptions &options)
{
    const QString most = QStringLiteral("a configuration block of %1 bytes after the largest image the flash window "
                                        "holds").arg(storedBlockLength(options.configLength));
    return size < 0 ? QStringLiteral("the file goes on past the %1 bytes of %2").arg(largestFile(options)).arg(most)
                    : QStringLiteral("the file has %1 bytes, more than the %2 of %3")
                          .arg(size).arg(largestFile(options)).arg(most);
}

DecodedImage decodeImage(const QByteArray &file, const ImageOptions &options)
{
    DecodedImage d;
    if (file.size() > largestFile(options)) {
        d.problems << tooLargeProblem(file.size(), options);
        return d;
    }
    const int blockLength = storedBlockLength(options.configLength);
    d.databaseTop = qint64(options.baseAddress) - options.configLength;
    d.end = windowAddress(d.databaseTop);
    const qint64 minimum = qint64(blockLength) + HeaderLength + pointerTableLength(0);
    if (file.size() < minimum) {
        d.problems << QStringLiteral("the file has %1 bytes, fewer than the %2 of a configuration block of %3 bytes "
                                     "after the smallest image")
                          .arg(file.size()).arg(minimum).arg(blockLength);
        return d;
    }
    d.block = file.right(blockLength);
    d.image = file.left(file.size() - blockLength);
    const int room = d.end - WindowBase;
    if (d.image.size() > room) {
        d.problems << QStringLiteral("the image has %1 bytes, more than the %2 that fit in the flash window below %3")
                          .arg(d.image.size()).arg(room).arg(hex16(d.end));
        return d;
    }
    d.start = d.end - int(d.image.size());
    d.readable = true;
    const ImageView image(d.image, d.start);
    Decoder(d, image).decode(options.blobs);
    return d;
}

std::optional<int> consistentBase(const QByteArray &file, const ImageOptions &options)
{
    const int blockLength = storedBlockLength(options.configLength);
    if (file.size() < qint64(blockLength) + HeaderLength + pointerTableLength(0) || file.size() > largestFile(options))
        return std::nullopt;
    const QByteArray image = file.left(file.size() - blockLength);
    const int size = int(image.size());
    const qint64 top = qint64(options.baseAddress) - options.configLength;
    const int attributeCount = quint8(image.at(size - HeaderLength + HeaderAttributeCount));
    QSet<int> tried{windowAddress(top)};
    const int orderedBlobs = largestOrderedTable(ImageView(image, 0));
    for (int blobs = options.blobs.value_or(0); tableFits(ImageView(image, 0), blobs); ++blobs) {
        for (int end : endsOfLayout(image, blobs, attributeCount, orderedBlobs)) {
            // Ends that no window address gives, or that leave no room for the image below them.
            if (end > WindowMask || end - size < WindowBase || tried.contains(end)
                || layoutFit(ImageView(image, end - size), blobs, attributeCount, orderedBlobs) != Fit::Whole)
                continue;
            // The whole image read there, whatever number of blobs it then finds.
            tried.insert(end);
            // The window shows the same bytes for many flash addresses: the
            // one in the 64 KiB of flash that the given end lies in.
            const qint64 flashTop = (top & ~qint64(WindowMask)) | end;
            if (flashTop - size < 0 || flashTop + options.configLength > std::numeric_limits<int>::max())
                continue;
            ImageOptions moved = options;
            moved.baseAddress = int(flashTop + options.configLength);
            const DecodedImage decoded = decodeImage(file, moved);
            if (decoded.readable && decoded.problems.isEmpty())
                return moved.baseAddress;
        }
        if (options.blobs)
            break;
    }
    return std::nullopt;
}

namespace {

// What every image's header and pointer table show when it ends that many
// bytes before the file's end, whatever its window addresses: the three
// table pointers inside the window and in the order of their pieces, and
// the attribute database as long as the header's count of entries.
bool plausibleEnd(const QByteArray &file, int blockLength)
{
    const qint64 end = file.size() - blockLength;
    if (end < HeaderLength + pointerTableLength(0) || end > MaxImageLength)
        return false;
    // File offsets: the image's end is read in place, unsplit.
    const ImageView view(file, 0);
    const int size = int(end);
    const int database = view.word(size - pointerBeforeEnd(DatabasePointer));
    const int uuid128 = view.word(size - pointerBeforeEnd(Uuid128TablePointer));
    const int uuid16 = view.word(size - pointerBeforeEnd(Uuid16TablePointer));
    const int attributes = view.byte(size - HeaderLength + HeaderAttributeCount);
    return database >= WindowBase && database <= uuid128 && uuid128 <= uuid16
           && uuid128 - database == attributes * EntryLength && (uuid16 - uuid128) % Uuid128Length == 0;
}

// The 16-bit UUID table's first bytes in every image: gattcompile has
// always given the declaration types its first three entries.
const QByteArray &declarationTypes()
{
    static const QByteArray types = QByteArray::fromHex("002801280328");
    return types;
}

// Whether the image's pointer table lays out its pieces whole at some end
// in the window, for some number of blobs, as consistentBase() finds the
// ends: every byte in a piece, the declaration types first in the 16-bit
// UUID table, whatever the pieces hold. What they hold is left to the
// decoder's checks: an image that an earlier gattcompile wrote may hold
// what the checks find inconsistent, and is still its output.
bool laidOutWhole(const QByteArray &image)
{
    const int size = int(image.size());
    const int attributeCount = quint8(image.at(size - HeaderLength + HeaderAttributeCount));
    const int orderedBlobs = largestOrderedTable(ImageView(image, 0));
    for (int blobs = 0; blobs <= orderedBlobs && tableFits(ImageView(image, 0), blobs); ++blobs) {
        for (int end : endsOfLayout(image, blobs, attributeCount, orderedBlobs)) {
            if (end > WindowMask || end - size < WindowBase)
                continue;
            const ImageView view(image, end - size);
            const Layout layout = readLayout(view, blobs);
            if (layout.tableStart - layout.uuid16 >= declarationTypes().size()
                && view.read(layout.uuid16, int(declarationTypes().size())) == declarationTypes()
                && layoutFit(view, blobs, attributeCount, orderedBlobs) == Fit::Whole)
                return true;
        }
    }
    return false;
}

} // namespace

bool holdsDatabaseImage(const QByteArray &file)
{
    if (file.size() > LargestOutputFile || !file.contains(declarationTypes()))
        return false;
    // The block gattcompile writes today first, then every length an
    // earlier one took (lengthened to hold the budget's counts).
    QVector<int> lengths{ConfigBlock::Size};
    for (int length = ReportedBlockLength; length <= MaxConfigLength; ++length) {
        if (length != ConfigBlock::Size)
            lengths << length;
    }
    for (int length : std::as_const(lengths)) {
        if (plausibleEnd(file, length) && laidOutWhole(file.left(file.size() - length)))
            return true;
    }
    return false;
}
