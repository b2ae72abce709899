/*
 * Turns a decoded image into a tree of Qt JSON values. The entry point at the end builds the top
 * object and gives up after the readability flag and the problems when the image could not be
 * read; otherwise it fills one key per section from a helper. The helpers take their data by const
 * reference or value and return a new value, except the one for constant meanings, which adds keys
 * to the object it is handed. Words for storage kinds and blobs come from the text printer, so
 * both outputs name them alike.
 */
#include "imagejson.h"

#include "bytes.h"
#include "configprint.h"
#include "gattwords.h"
#include "imageprint.h"

#include <QJsonArray>

namespace {

// Two lowercase digits per byte in stored order, with no separators: the bytes 0A FF give "0aff".
// No bytes give an empty string, not null.
QString hexString(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// Keeps a key present even when there is nothing to say. Both arguments are evaluated before the
// call, so a caller must pass an expression that is valid even when present is false.
QJsonValue nullable(bool present, const QJsonValue &value)
{
    return present ? value : QJsonValue(QJsonValue::Null);
}

// The end is exclusive, so the size is a plain difference: 0x100 to 0x180 is 128 bytes.
QJsonObject rangeJson(qint64 start, qint64 end)
{
    return QJsonObject{{QStringLiteral("start"), start}, {QStringLiteral("end"), end},
                       {QStringLiteral("bytes"), end - start}};
}

// The raw number stays beside the words. Only the words are narrowed to the low eight bits; the
// number is written as given.
QJsonObject propertiesJson(int bits)
{
    return QJsonObject{{QStringLiteral("bits"), bits},
                       {QStringLiteral("words"), QJsonArray::fromStringList(propertyList(quint8(bits)))}};
}

// What a value in the constant data means by the attribute's type, as the
// attribute table shows it: added to the attribute's object.
void constantMeaning(const AttributeEntry &e, QJsonObject *attribute)
{
    // The branches test the length along with the type, so a declaration too short for its fields
    // drops to the text branch instead of being read past its end.
    const int type = uuid16Value(e.type);
    const QByteArray &v = e.value;
    if (type == CharacteristicType && v.size() > DeclarationUuidAt) {
        (*attribute)[QStringLiteral("characteristic")] =
            QJsonObject{{QStringLiteral("properties"), propertiesJson(quint8(v.at(0)))},
                        {QStringLiteral("valueHandle"), littleEndian16At(v, 1)},
                        {QStringLiteral("uuid"), uuidJson(v.mid(DeclarationUuidAt))}};
    } else if (type == IncludeType && v.size() >= IncludeHandlesLength) {
        // Two little-endian 16-bit handles fill the first four bytes: 01 00 05 00 gives 1 and 5.
        QJsonObject include{{QStringLiteral("firstHandle"), littleEndian16At(v, 0)},
                            {QStringLiteral("lastHandle"), littleEndian16At(v, 2)}};
        // The Core Specification leaves the UUID out of an include whose service has a 128-bit
        // UUID, so a value holding just the handles is legal and gives null here.
        include[QStringLiteral("service")] =
            nullable(v.size() > IncludeHandlesLength, uuidJson(v.mid(IncludeHandlesLength)));
        (*attribute)[QStringLiteral("include")] = include;
    } else if ((type == PrimaryServiceType || type == SecondaryServiceType) && !v.isEmpty()) {
        (*attribute)[QStringLiteral("service")] = uuidJson(v);
    } else {
        // The count is required by the call but not used: the padding can still be seen in the hex
        // value. A null text means the bytes are not printable, and then no key is added.
        int zeroBytes = 0;
        const QString text = printableText(v, &zeroBytes);
        if (!text.isNull())
            (*attribute)[QStringLiteral("text")] = text;
    }
}

QJsonObject ramDescriptorJson(const RamDescriptor &r)
{
    return QJsonObject{{QStringLiteral("properties"), propertiesJson(r.properties)},
                       {QStringLiteral("dynamicIndex"), r.dynamicIndex},
                       {QStringLiteral("ramAddress"), r.ramAddress},
                       {QStringLiteral("bytes"), r.length}};
}

// The keys from the handle to the length are written for every attribute whatever its storage; the
// switch then adds what that storage kind can tell. A reader should therefore look at the storage
// before expecting a value.
QJsonObject attributeJson(const AttributeEntry &e, const DecodedImage &d)
{
    QJsonObject a;
    a[QStringLiteral("handle")] = e.handle;
    a[QStringLiteral("typeReference")] = e.typeRef;
    // Null when the reference led to no UUID; the raw reference just above still shows what the
    // database holds.
    a[QStringLiteral("type")] = nullable(!e.type.isEmpty(), uuidJson(e.type));
    a[QStringLiteral("access")] = QJsonObject{{QStringLiteral("bits"), e.access},
                                              {QStringLiteral("words"), QJsonArray::fromStringList(accessList(e.access))}};
    // storageText would put the stored number into the word, as in "kind 7". Here that number has
    // its own key, so the word stays a fixed one.
    a[QStringLiteral("storage")] = e.storage == Storage::Unknown ? QStringLiteral("unknown") : storageText(e);
    a[QStringLiteral("storedKind")] = e.storedKind;
    a[QStringLiteral("word")] = e.word;
    a[QStringLiteral("length")] = e.length;
    switch (e.storage) {
    case Storage::Constant:
    case Storage::Include:
        a[QStringLiteral("value")] = hexString(e.value);
        constantMeaning(e, &a);
        break;
    // The value is itself the service's UUID, so it is read without looking at the attribute's
    // type.
    case Storage::ServiceUuid:
        a[QStringLiteral("value")] = hexString(e.value);
        a[QStringLiteral("service")] = uuidJson(e.value);
        break;
    case Storage::RamFixed:
    case Storage::RamVariable:
    case Storage::Reconnection:
    case Storage::User:
        a[QStringLiteral("value")] = hexString(e.value);
        // The descriptor may be absent, so it is tested before it is dereferenced, and the
        // expression below relies on the same order through its short-circuit.
        if (e.descriptor)
            a[QStringLiteral("ramDescriptor")] = ramDescriptorJson(*e.descriptor);
        // A user value has no initial bytes: the application serves it.
        a[QStringLiteral("servedByApplication")] =
            e.storage == Storage::User && (!e.descriptor || e.descriptor->length == 0);
        break;
    case Storage::Configuration: {
        // The two bytes are put together from the decoded fields, bits first: bits 0x0A with index
        // 2 give "0a02". The left operand must be a byte array, as adding two chars would sum
        // them.
        a[QStringLiteral("value")] = hexString(QByteArray(1, char(e.configBits)) + char(e.configIndex));
        // The index can lie past the end of the handle list. value() then yields 0 instead of
        // failing, and nullable replaces that 0 with null, so it is not taken for a handle.
        const bool registered = e.configIndex < d.dynamicHandles.size();
        a[QStringLiteral("configuration")] =
            QJsonObject{{QStringLiteral("properties"), propertiesJson(e.configBits)},
                        {QStringLiteral("dynamicIndex"), e.configIndex},
                        {QStringLiteral("handle"), nullable(registered, d.dynamicHandles.value(e.configIndex))}};
        break;
    }
    case Storage::PrivacyFlag:
    case Storage::Unknown:
        break;
    }
    return a;
}

// The reference is the number by which an attribute names its type, so entry 2 of a table with
// base 0x80 gets 130.
QJsonArray uuidTableJson(const QVector<QByteArray> &uuids, int referenceBase)
{
    QJsonArray table;
    for (int i = 0; i < uuids.size(); ++i) {
        QJsonObject entry = uuidJson(uuids.at(i));
        entry[QStringLiteral("reference")] = referenceBase + i;
        table << entry;
    }
    return table;
}

// Lists the pieces in the same order as pieceLines in the text printer; a change to one order
// needs the same change in the other. Called only for an image that was laid out.
QJsonArray piecesJson(const DecodedImage &d)
{
    QJsonArray pieces;
    auto add = [&](const QString &name, const Piece &piece) {
        pieces << QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("address"), piece.address},
                              {QStringLiteral("bytes"), piece.length}};
    };
    // Counts down with a signed index, so an empty list is skipped and the loop ends after blob 0.
    for (int i = d.blobs.size() - 1; i >= 0; --i)
        add(blobName(i), d.blobs.at(i));
    add(QStringLiteral("constant data"), d.constants);
    add(QStringLiteral("attribute database"), d.database);
    add(QStringLiteral("128-bit UUID table"), d.uuid128Table);
    add(QStringLiteral("16-bit UUID table"), d.uuid16Table);
    add(QStringLiteral("pointer table"), d.pointerTable);
    add(QStringLiteral("header"), d.header);
    return pieces;
}

// The mask is given both raw and as bit numbers: 0x05 becomes 5 and the list 0, 2. The position of
// a handle in the dynamic list is the dynamic index that attributes refer to.
QJsonObject headerJson(const DecodedImage &d)
{
    QJsonArray advertised, dynamicHandles;
    for (int bit = 0; bit < ImageLayout::AdvertiseBits; ++bit) {
        if ((d.advertiseMask >> bit) & 1)
            advertised << bit;
    }
    for (int handle : d.dynamicHandles)
        dynamicHandles << handle;
    return QJsonObject{{QStringLiteral("attributeCount"), d.attributeCount},
                       {QStringLiteral("advertisingMask"), d.advertiseMask},
                       {QStringLiteral("advertisedServices"), advertised},
                       {QStringLiteral("ramBase"), d.ramBase},
                       {QStringLiteral("dynamicHandles"), dynamicHandles}};
}

// Written whether or not the image could be laid out, while the text printer lists the pointers
// only when it could not.
QJsonObject pointerTableJson(const DecodedImage &d)
{
    QJsonArray pointers, otherCounts;
    for (const Pointer &p : d.pointers)
        pointers << QJsonObject{{QStringLiteral("piece"), p.piece}, {QStringLiteral("address"), p.address}};
    for (int n : d.otherBlobCounts)
        otherCounts << n;
    return QJsonObject{{QStringLiteral("address"), d.pointerTable.address},
                       {QStringLiteral("blobs"), d.blobCount},
                       {QStringLiteral("otherBlobCounts"), otherCounts},
                       {QStringLiteral("pointers"), pointers}};
}

} // namespace

QJsonObject uuidJson(const QByteArray &leastSignificantFirst)
{
    const QString name = uuidName(leastSignificantFirst);
    return QJsonObject{{QStringLiteral("uuid"), uuidDigits(leastSignificantFirst)},
                       {QStringLiteral("name"), nullable(!name.isEmpty(), name)}};
}

QJsonObject imageJson(const DecodedImage &d)
{
    QJsonObject object{{QStringLiteral("readable"), d.readable},
                       {QStringLiteral("problems"), QJsonArray::fromStringList(d.problems)}};
    // An unreadable image has just the two keys above, so a consumer must check "readable" before
    // it looks for others.
    if (!d.readable)
        return object;
    // The image is placed in flash by its end, so its start is counted back from there: a top of
    // 0x1000 and 0x200 bytes give 0xE00.
    const qint64 imageStartFlash = d.databaseTop - d.image.size();
    QJsonObject image = rangeJson(d.start, d.end);
    image[QStringLiteral("flashStart")] = imageStartFlash;
    image[QStringLiteral("flashEnd")] = d.databaseTop;
    object[QStringLiteral("image")] = image;

    // The block begins where the image ends, which is why the same address closes one range and
    // opens the other.
    QJsonObject block = projectConfigJson(decodeProjectConfig(d.block));
    block[QStringLiteral("flashStart")] = d.databaseTop;
    block[QStringLiteral("flashEnd")] = d.databaseTop + d.block.size();
    object[QStringLiteral("configurationBlock")] = block;

    object[QStringLiteral("header")] = headerJson(d);
    object[QStringLiteral("attributeRam")] = rangeJson(d.ramBase, ImageLayout::RamTop);
    object[QStringLiteral("pointerTable")] = pointerTableJson(d);
    object[QStringLiteral("laidOut")] = d.laidOut;
    QJsonArray attributes;
    for (const AttributeEntry &e : d.attributes)
        attributes << attributeJson(e, d);
    // An empty array, not a missing key, when the image was not laid out.
    object[QStringLiteral("pieces")] = d.laidOut ? piecesJson(d) : QJsonArray();
    object[QStringLiteral("attributes")] = attributes;
    // 32 hex digits, the bytes in the order the characteristic serves them.
    object[QStringLiteral("databaseHash")] = nullable(d.laidOut && !d.databaseHash.isEmpty(), hexString(d.databaseHash));
    object[QStringLiteral("uuid16")] = uuidTableJson(d.uuid16s, 0);
    // References to 128-bit UUIDs start at 0x80, so they cannot be mistaken for the first entries
    // of the 16-bit table, which count from 0.
    object[QStringLiteral("uuid128")] = uuidTableJson(d.uuid128s, 0x80);
    return object;
}
