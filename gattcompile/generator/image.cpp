#include "image.h"

#include "bytes.h"
#include "configblock.h"
#include "imagelayout.h"

#include <iterator>

using namespace ImageLayout;

namespace {

// The mask has one byte in the header: eight advertised services.
constexpr quint32 MaxAdvertiseMask = (1u << AdvertiseBits) - 1;

const char *const BlobNames[] = {"USB descriptor", "USB descriptor", "Vellcode"};

// A byte of a value, 0 past its end.
int byteAt(const QByteArray &bytes, int at)
{
    return at < bytes.size() ? quint8(bytes.at(at)) : 0;
}

// The image grows from its end towards its start: each piece is placed in
// front of what is there, and its window address follows from the length.
struct ImageBuilder {
    QByteArray image;
    int end = 0; // window address of the end of the image

    int place(const QByteArray &piece)
    {
        image.prepend(piece);
        return end - int(image.size());
    }
    void storePointer(int bytesBeforeEnd, int address)
    {
        putLittleEndian16(image, int(image.size()) - bytesBeforeEnd, address);
    }
};

QByteArray header(const GattModel &model, const Numbering &database, int ramBase)
{
    QByteArray bytes(HeaderLength, '\0');
    bytes[HeaderAttributeCount] = char(database.attributes.size() & 0xFF);
    bytes[HeaderAdvertiseMask] = char(model.advertiseMask & 0xFF);
    putLittleEndian16(bytes, HeaderRamBase, ramBase);
    for (int i = 0; i < database.dynamicHandles.size(); ++i)
        bytes[HeaderDynamicHandles + i] = char(database.dynamicHandles.at(i) & 0xFF);
    return bytes;
}

// The UUIDs of a table, each least significant byte first.
QByteArray uuidTable(const QVector<QByteArray> &uuids)
{
    QByteArray bytes;
    for (const QByteArray &uuid : uuids)
        bytes += reversedBytes(uuid);
    return bytes;
}

// The attribute entries, with the constant data they refer to. Entries
// that point into the constant data hold offsets until its address is known.
struct Database {
    QByteArray entries;
    QByteArray constData;
    QVector<int> constReferences; // entry offsets whose word is a constData offset
};

struct TableAddresses {
    int uuid16 = 0;
    int uuid128 = 0;
};

class DatabaseEncoder
{
public:
    DatabaseEncoder(const GattModel &model, const Numbering &numbering, TableAddresses tables, int ramBase)
        : model(model), numbering(numbering), tables(tables), ramBase(ramBase) {}

    Result<Database> encode(const QVector<Attribute> &attributes)
    {
        for (const Attribute &attribute : attributes) {
            const Status encoded = encodeEntry(attribute);
            if (!encoded)
                return encoded.error();
        }
        return database;
    }

private:
    const GattModel &model;
    const Numbering &numbering;
    TableAddresses tables;
    int ramBase;
    Database database;

    void appendEntry(const Attribute &attribute, quint8 storedKind, int word, quint8 length)
    {
        QByteArray entry(EntryLength, '\0');
        entry[EntryType] = char(attribute.type);
        entry[EntryAccess] = char(attribute.access);
        entry[EntryKind] = char(storedKind);
        putLittleEndian16(entry, EntryWord, word);
        entry[EntryLengthByte] = char(length);
        database.entries += entry;
    }

    // An entry whose word points at data appended to the constant area.
    void appendConstEntry(const Attribute &attribute, quint8 storedKind, const QByteArray &data, int length)
    {
        database.constReferences.append(int(database.entries.size()));
        appendEntry(attribute, storedKind, int(database.constData.size()), quint8(length & 0xFF));
        database.constData += data;
    }

    Status encodeEntry(const Attribute &attribute)
    {
        switch (attribute.kind) {
        case Attribute::ConstantKind:
            appendConstEntry(attribute, StoredConstant, attribute.value, int(attribute.value.size()));
            break;
        case Attribute::ServiceDeclarationKind:
            encodeServiceDeclaration(attribute);
            break;
        case Attribute::RamValueKind:
        case Attribute::RamVariableValueKind:
        case Attribute::ReconnectionAddressKind:
        case Attribute::UserValueKind:
            appendConstEntry(attribute, quint8(attribute.kind), ramDescriptor(attribute.value),
                             int(attribute.value.size()));
            break;
        case Attribute::ConfigurationKind:
            // The property bits and the dynamic index of the configured value.
            appendEntry(attribute, StoredConfiguration, byteAt(attribute.value, 0) | (byteAt(attribute.value, 1) << 8),
                        NoDataLength);
            break;
        case Attribute::PrivacyFlagKind:
            appendEntry(attribute, StoredPrivacyFlag, PrivacyFlagWord, NoDataLength);
            break;
        case Attribute::IncludeKind:
            return encodeInclude(attribute);
        }
        return {};
    }

    // A service declaration's value is the service UUID, read from the
    // UUID tables rather than stored twice.
    void encodeServiceDeclaration(const Attribute &attribute)
    {
        if (attribute.value.isEmpty())
            return appendEntry(attribute, StoredConstant, tables.uuid16, Uuid16Length);
        const UuidRef ref = UuidRef(attribute.value.at(0));
        if (ref & Uuid128Flag)
            appendEntry(attribute, StoredConstant, tables.uuid128 + Uuid128Length * (ref & ~Uuid128Flag & 0xFF),
                        Uuid128Length);
        else
            appendEntry(attribute, StoredConstant, tables.uuid16 + Uuid16Length * ref, Uuid16Length);
    }

    // The stack finds a RAM value's initial bytes through its descriptor,
    // which must therefore hold the RAM address rather than the offset.
    QByteArray ramDescriptor(QByteArray value) const
    {
        if (value.size() < MinRamDescriptorBytes)
            value.append(QByteArray(MinRamDescriptorBytes - value.size(), '\0'));
        putLittleEndian16(value, DescriptorOffset, littleEndian16At(value, DescriptorOffset) + ramBase);
        return value;
    }

    // An include declaration's value: the included service's handle range,
    // then its UUID when it is a 16-bit one.
    Status encodeInclude(const Attribute &attribute)
    {
        const Result<QByteArray> value = includeValue(model, numbering, attribute);
        if (!value)
            return value.error();
        appendConstEntry(attribute, StoredConstant, *value, int(value->size()));
        return {};
    }
};

// Puts an error at the element it concerns, its message unchanged.
void placeError(Error &error, const ElementPlace &place)
{
    const Error placed = errorAt(place, QByteArray());
    error.element = placed.element;
    error.line = placed.line;
    error.column = placed.column;
}

// More values in RAM than the header's table of dynamic handles holds: the
// error stands at the first value past the table, and a note at every
// value in RAM says which they are.
Error tooManyRamValues(const Numbering &database)
{
    Error error = failure(QStringLiteral("Dynamic attribute count is %1 which is larger than maximum supported of %2")
                              .arg(database.dynamicHandles.size())
                              .arg(MaxDynamicHandles));
    placeError(error, database.dynamicSources.value(MaxDynamicHandles));
    error.detail = QStringLiteral("%1 values in RAM, more than the %2 the device keeps there: a read-only value"
                                  " with const=\"true\" stays in flash")
                       .arg(database.dynamicHandles.size())
                       .arg(MaxDynamicHandles);
    for (int i = 0; i < database.dynamicSources.size(); ++i) {
        const ElementPlace &place = database.dynamicSources.at(i);
        if (place.line <= 0)
            continue;
        const Attribute &attribute = database.attributes.value(database.dynamicHandles.at(i) - 1);
        error.notes.append({place.line, place.column,
                            QStringLiteral("value in RAM (%1 of type %2, handle %3)")
                                .arg(place.element == QLatin1String("attribute") ? QStringLiteral("<attribute>")
                                                                                 : QStringLiteral("<%1>").arg(place.element),
                                     QString::fromLatin1(reversedBytes(database.uuids.uuidBytes(attribute.type)).toHex().toUpper()))
                                .arg(database.dynamicHandles.at(i))});
    }
    return error;
}

} // namespace

Result<Image> buildImage(const GattModel &model, const Numbering &database, int databaseTop, int ramTop,
                         const QList<QByteArray> &blobs)
{
    Image result;
    QVector<ImageSection> &sections = result.sections;
    ImageBuilder builder;
    builder.end = windowAddress(databaseTop);
    const int ramBase = ramTop - int(database.ramData.size());

    if (database.dynamicHandles.size() > MaxDynamicHandles)
        return tooManyRamValues(database);
    builder.place(header(model, database, ramBase));

    const int tableLength = int(pointerTableLength(blobs.size()));
    builder.place(QByteArray(tableLength, '\0'));
    // The configuration block that the driver appends is counted here too.
    sections.append({tableLength + HeaderLength + ConfigBlock::Size, QStringLiteral("Common configuration")});

    const QByteArray table16 = uuidTable(database.uuids.uuid16Table);
    TableAddresses tables;
    tables.uuid16 = builder.place(table16);
    builder.storePointer(pointerBeforeEnd(Uuid16TablePointer), tables.uuid16);
    sections.append({int(table16.size()), QStringLiteral("16 bit UUIDs")});

    const QByteArray table128 = uuidTable(database.uuids.uuid128Table);
    tables.uuid128 = builder.place(table128);
    builder.storePointer(pointerBeforeEnd(Uuid128TablePointer), tables.uuid128);
    sections.append({int(table128.size()), QStringLiteral("128 bit UUIDs")});

    const Result<Database> encoded = DatabaseEncoder(model, database, tables, ramBase).encode(database.attributes);
    if (!encoded)
        return encoded.error();
    const int databaseAddress = builder.place(encoded->entries);
    builder.storePointer(pointerBeforeEnd(DatabasePointer), databaseAddress);
    sections.append({int(encoded->entries.size()), QStringLiteral("Attribute database")});
    sections.append({int(encoded->constData.size()), QStringLiteral("Constant attributes data")});

    if (model.advertiseMask > MaxAdvertiseMask) {
        Error error = failure(QStringLiteral("Too large advertising mask, only 8 services supported:%1\n")
                                  .arg(model.advertiseMask));
        placeError(error, model.advertiseOverflow);
        error.detail = QStringLiteral("Too large advertising mask, only 8 services supported:%1: the image's mask"
                                      " holds the first eight primary services, and this one is advertised after them")
                           .arg(model.advertiseMask);
        return error;
    }

    const QByteArray &constData = encoded->constData;
    const int constAddress = builder.place(constData);
    for (int entry : encoded->constReferences) {
        const int at = int(constData.size()) + entry + EntryWord;
        putLittleEndian16(builder.image, at, littleEndian16At(builder.image, at) + constAddress);
    }

    for (int i = 0; i < blobs.size(); ++i) {
        const QByteArray &blob = blobs.at(i);
        if (!blob.isEmpty()) {
            const QString name = i < int(std::size(BlobNames)) ? QString::fromLatin1(BlobNames[i]) : QStringLiteral("Blob %1").arg(i);
            sections.append({int(blob.size()), name});
        }
        builder.storePointer(pointerBeforeEnd(FirstBlobPointer + i), builder.place(blob));
    }

    // Every address in the image is a window address: the image must not
    // reach below the window. Nor below flash address 0: a base address
    // under the block's own size leaves the block's start, the database
    // top, below 0, and no room at all for the image; the window address
    // of such a top would wrap round to the top of the window. A base past
    // 0x7FFFFFFF is a negative number that puts the top further down: it
    // wraps round with the window, as it always has.
    const bool belowFlash = databaseTop < 0 && qint64(databaseTop) + ConfigBlock::Size >= 0;
    const int room = belowFlash ? 0 : builder.end - WindowBase;
    if (builder.image.size() > room)
        return fatal(QStringLiteral("Too large database image %1>%2").arg(builder.image.size()).arg(room));
    result.bytes = builder.image;
    return result;
}
