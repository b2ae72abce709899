// The readers that every service parser shares: the property attributes of
// an element, a characteristic's value element, a UUID attribute, and the
// services of a fixed UUID and id.
#include "serviceparser.h"

#include "bytes.h"
#include "databasehash.h"
#include "gattparser.h"
#include "numbers.h"
#include "reading.h"

#include <cstddef>

namespace {

// The property attributes and the bit each sets; `variable_length` belongs
// to the value element and is read there. The names are made once: every
// element of a description asks for all of them.
struct PropertyFlag {
    QString name;
    quint8 bit;
};

const PropertyFlag PropertyFlags[] = {
    {QStringLiteral("broadcast"), BroadcastProperty},
    {QStringLiteral("read"), ReadProperty},
    {QStringLiteral("write_no_response"), WriteNoResponseProperty},
    {QStringLiteral("write"), WriteProperty},
    {QStringLiteral("notify"), NotifyProperty},
    {QStringLiteral("indicate"), IndicateProperty},
};

const PropertyFlag PermissionFlags[] = {
    {QStringLiteral("bonded_read"), BondedReadPermission},
    {QStringLiteral("bonded_write"), BondedWritePermission},
    {QStringLiteral("authenticated_read"), AuthenticatedReadPermission},
    {QStringLiteral("authenticated_write"), AuthenticatedWritePermission},
    {QStringLiteral("const"), ConstPermission},
};

template <std::size_t N>
quint8 flagBits(DocumentReading &reading, const XmlElement &element, const PropertyFlag (&flags)[N])
{
    quint8 bits = 0;
    for (const PropertyFlag &flag : flags) {
        if (readBoolean(reading, element, flag.name))
            bits |= flag.bit;
    }
    return bits;
}

// The device stores 16-bit and 128-bit UUIDs only; the image addresses the
// 128-bit table in steps of 16 bytes.
constexpr int Uuid16Length = 2;
constexpr int Uuid128Length = 16;

// The words of a value's `type`.
const QString Utf8Type = QStringLiteral("utf-8");
const QString HexType = QStringLiteral("hex");
const QString UserType = QStringLiteral("user");
const QString DatabaseHashType = QStringLiteral("database_hash");

// The initial value as its `type` gives it, before the length rules; a type
// of no known word gives no bytes.
QByteArray typedValue(DocumentReading &reading, const QString &type, const XmlElement &element)
{
    if (type == Utf8Type)
        return singleLineText(reading, element).toUtf8();
    if (type == HexType)
        return readHexText(reading, element, readText(reading, element));
    return {};
}

QString byteCount(int count)
{
    return count == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(count);
}

// A 16-bit UUID written in the Bluetooth base form: 0000xxxx-0000-1000-
// 8000-00805F9B34FB, most significant byte first; 0 when the UUID is
// another.
int baseFormUuid16(const QByteArray &uuid)
{
    static const QByteArray base = QByteArray::fromHex("00001000800000805F9B34FB");
    if (uuid.size() != Uuid128Length || uuid.at(0) != 0 || uuid.at(1) != 0 || uuid.mid(4) != base)
        return 0;
    return (uchar(uuid.at(2)) << 8) | uchar(uuid.at(3));
}

// The digits a UUID is written with, and the characters that are not.
struct UuidDigits {
    int count = 0;
    QString others;
};

UuidDigits uuidDigits(const QString &text)
{
    UuidDigits digits;
    for (QChar c : text) {
        if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))
            ++digits.count;
        else if (c != u'-' && !c.isSpace() && c != u'{' && c != u'}' && !digits.others.contains(c))
            digits.others += c;
    }
    return digits;
}

// The size a value of `size` bytes takes under a `length` attribute:
// longer pads, shorter (but not 0) cuts, negative empties.
int lengthRule(int length, int size)
{
    if (length > size)
        return length;
    if (length != 0 && length < size)
        return qMax(length, 0);
    return size;
}

} // namespace

QString readId(DocumentReading &reading, const XmlElement &element, const QString &what, const QString &effect)
{
    const QString id = readAttribute(reading, element, QStringLiteral("id"));
    QStringList controls;
    for (QChar c : id) {
        if (isControlCharacter(c) && !controls.contains(c))
            controls.append(c);
    }
    if (!controls.isEmpty())
        warn(reading, element,
             QStringLiteral("%1 '%2' holds %3 (%4): %5")
                 .arg(what, id,
                      controls.size() == 1 ? QStringLiteral("a control character")
                                           : QStringLiteral("control characters"),
                      controls.join(QStringLiteral(", ")), effect));
    return id;
}


XmlElement firstDescendant(DocumentReading &reading, const XmlElement &element, const QString &name)
{
    const XmlElement found = element.elementsByTagName(name).value(0);
    if (!found.isNull())
        markRead(reading, found);
    return found;
}

QString singleLineText(DocumentReading &reading, const XmlElement &element)
{
    const QString text = readText(reading, element);
    if (text.contains(u'\n') || text.contains(u'\r'))
        warn(reading, element,
             QStringLiteral("the text of %1 runs over several lines: its line ends and indentation are part of the"
                            " value, %2; write it on one line")
                 .arg(tag(element), byteCount(int(text.toUtf8().size()))));
    return text;
}

void ServiceParser::parseProperties(const XmlElement &element, quint8 &properties, quint8 &permissions,
                                    bool warnUnbound)
{
    properties = flagBits(owner->reading, element, PropertyFlags);
    permissions = flagBits(owner->reading, element, PermissionFlags);
    // The access byte the device checks has bits for reading, writing and
    // an authenticated link, none for bonding.
    const struct {
        quint8 bit;
        const char *name;
        const char *instead;
    } unbound[] = {
        {BondedReadPermission, "bonded_read", "authenticated_read"},
        {BondedWritePermission, "bonded_write", "authenticated_write"},
    };
    for (const auto &flag : unbound) {
        if (warnUnbound && (permissions & flag.bit))
            warn(owner->reading, element,
                 QStringLiteral("%1 on %2 changes nothing: the access byte the device checks has no bit for bonding,"
                                " so access is not restricted; %3 is the restriction the device enforces")
                     .arg(QLatin1String(flag.name), tag(element), QLatin1String(flag.instead)));
    }
}

Status ServiceParser::parseValue(const XmlElement &element, const XmlElement &source, Characteristic &characteristic)
{
    DocumentReading &reading = owner->reading;
    if (readBoolean(reading, element, QStringLiteral("variable_length")))
        characteristic.permissions |= VariableLengthPermission;

    const QString type = readWord(reading, element, QStringLiteral("type"), Utf8Type,
                                  {Utf8Type, HexType, UserType, DatabaseHashType},
                                  QStringLiteral("the value is taken as no bytes"));
    if (type == UserType) {
        // Served by the application at run time: no initial value.
        characteristic.valueKind = Characteristic::UserValue;
        characteristic.value.clear();
        return {};
    }
    if (type == DatabaseHashType) {
        const Status hash = takeDatabaseHash(element, characteristic);
        if (hash)
            placeValue(source, characteristic);
        return hash;
    }

    QByteArray value = typedValue(reading, type, element);
    const int length = lengthRule(readNumber(reading, element, QStringLiteral("length"), QStringLiteral("0")),
                                  int(value.size()));
    // Checked before padding, so a huge `length` never allocates.
    if (length > MaxValueLength)
        return fatal(QStringLiteral("Too long characteristic value %1>%2").arg(length).arg(MaxValueLength), element);
    if (length < value.size())
        warn(reading, element, QStringLiteral("the value of %1 is cut to its length of %2: %3")
                                   .arg(byteCount(int(value.size())), byteCount(length),
                                        length ? hexWords(value.left(length)) : QStringLiteral("no bytes")));
    value = value.leftJustified(length, '\0', true);
    characteristic.value = value;
    placeValue(source, characteristic);
    return {};
}

// A const value stays in flash, any other lives in RAM; a write to one in
// flash can change nothing, whatever the value is (the Database Hash too).
void ServiceParser::placeValue(const XmlElement &source, Characteristic &characteristic)
{
    characteristic.valueKind = (characteristic.permissions & ConstPermission) ? Characteristic::ConstantValue
                                                                               : Characteristic::DynamicValue;
    if (characteristic.valueKind == Characteristic::ConstantValue
        && (characteristic.properties & (WriteProperty | WriteNoResponseProperty)))
        warn(owner->reading, source,
             QStringLiteral("write on a constant value: the value is in flash and no write can change it; drop const"
                            " to keep it in RAM, or drop write and write_no_response"));
}

// The hash is known only once the database is numbered: numbering puts it
// in place of the 16 zero bytes. Like a user value, the text and `length`
// are not read.
Status ServiceParser::takeDatabaseHash(const XmlElement &element, Characteristic &characteristic)
{
    const GattModel &model = owner->model;
    if (model.uuids.uuidBytes(characteristic.uuid) != littleEndian16(DatabaseHashUuid)) {
        const QString message = QStringLiteral("Characteristic %1 is not the Database Hash (2B2A): only that"
                                               " characteristic takes a database_hash value")
                                    .arg(characteristicName(characteristic, model));
        // The id may hold a line end: the diagnostic says all of it.
        Error error = fatal(message, element);
        error.detail = message;
        return error;
    }
    characteristic.databaseHash = true;
    characteristic.value = QByteArray(DatabaseHashLength, '\0');
    return {};
}

Result<UuidRef> ServiceParser::parseUuid(const XmlElement &element)
{
    DocumentReading &reading = owner->reading;
    const QString text = readAttribute(reading, element, QStringLiteral("uuid"));
    const QByteArray uuid = hexTextBytes(text);
    const UuidDigits digits = uuidDigits(text);
    QString problem;
    if (!element.hasAttribute(QStringLiteral("uuid")))
        problem = QStringLiteral("%1 has no attribute 'uuid'").arg(tag(element));
    else if (text.trimmed().isEmpty())
        problem = QStringLiteral("attribute 'uuid' of %1 is empty").arg(tag(element));
    else if (!digits.others.isEmpty())
        problem = QStringLiteral("UUID '%1' holds '%2', which is not a hex digit").arg(text, digits.others.left(1));
    else if (digits.count != 4 && digits.count != 32)
        problem = QStringLiteral("UUID '%1' has %2 hex digits, not 4 or 32").arg(text).arg(digits.count);
    if (uuid.size() != Uuid16Length && uuid.size() != Uuid128Length) {
        Error error = fatal(QStringLiteral("Invalid UUID:%1").arg(text), element);
        error.detail = problem;
        return error;
    }
    if (!problem.isEmpty())
        warn(reading, element, problem + QStringLiteral(": taken as %1").arg(QString::fromLatin1(uuid.toHex().toUpper())));
    if (const int short16 = baseFormUuid16(uuid))
        warn(reading, element,
             QStringLiteral("UUID '%1' is the 16-bit UUID %2 in the Bluetooth base form: it takes 16 bytes of the"
                            " 128-bit table, and clients looking for %2 do not find it; write uuid=\"%2\"")
                 .arg(text.trimmed(), QStringLiteral("%1").arg(short16, 4, 16, QLatin1Char('0')).toUpper()));
    return owner->model.uuids.uuidRef(uuid);
}

Result<Service *> ServiceParser::addFixedService(const XmlElement &element, quint16 uuid, const QString &id)
{
    GattModel &model = owner->model;
    model.services.emplace_back();
    Service &service = model.services.back();
    service.place = elementPlace(element);
    const Result<UuidRef> ref = model.uuids.uuidRef(uint16Bytes(uuid));
    if (!ref)
        return ref.error();
    service.uuid = *ref;
    service.id = id;
    service.secondary = false;
    return &service;
}
