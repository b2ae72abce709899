// The readers that every service parser shares: the property attributes of
// an element, a characteristic's value element, and a UUID attribute.
#include "serviceparser.h"

#include "gattparser.h"
#include "numbers.h"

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
quint8 flagBits(const QDomElement &element, const PropertyFlag (&flags)[N])
{
    quint8 bits = 0;
    for (const PropertyFlag &flag : flags) {
        if (booleanAttribute(element, flag.name))
            bits |= flag.bit;
    }
    return bits;
}

// The device stores 16-bit and 128-bit UUIDs only; the image addresses the
// 128-bit table in steps of 16 bytes.
constexpr int Uuid16Length = 2;
constexpr int Uuid128Length = 16;

// The initial value as its `type` gives it, before the length rules.
QByteArray typedValue(const QString &type, const QString &text)
{
    if (type == QLatin1String("utf-8"))
        return text.toUtf8();
    if (type == QLatin1String("hex"))
        return hexTextBytes(text);
    return {};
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

bool booleanAttribute(const QDomElement &element, const QString &name)
{
    return element.attribute(name) == QLatin1String("true");
}

QDomElement firstDescendant(const QDomElement &element, const QString &name)
{
    return element.elementsByTagName(name).item(0).toElement();
}

void ServiceParser::parseProperties(const QDomElement &element, quint8 &properties, quint8 &permissions)
{
    properties = flagBits(element, PropertyFlags);
    permissions = flagBits(element, PermissionFlags);
}

Status ServiceParser::parseValue(const QDomElement &element, Characteristic &characteristic)
{
    if (booleanAttribute(element, QStringLiteral("variable_length")))
        characteristic.permissions |= VariableLengthPermission;

    const QString type = element.attribute(QStringLiteral("type"), QStringLiteral("utf-8"));
    if (type == QLatin1String("user")) {
        // Served by the application at run time: no initial value.
        characteristic.valueKind = Characteristic::UserValue;
        characteristic.value.clear();
        return {};
    }

    QByteArray value = typedValue(type, element.text());
    const int length = lengthRule(cNumber(element.attribute(QStringLiteral("length"), QStringLiteral("0"))),
                                  int(value.size()));
    // Checked before padding, so a huge `length` never allocates.
    if (length > MaxValueLength)
        return fatal(QStringLiteral("Too long characteristic value %1>%2").arg(length).arg(MaxValueLength), element);
    value = value.leftJustified(length, '\0', true);

    characteristic.valueKind = (characteristic.permissions & ConstPermission) ? Characteristic::ConstantValue
                                                                               : Characteristic::DynamicValue;
    characteristic.value = value;
    return {};
}

Result<UuidRef> ServiceParser::parseUuid(const QDomElement &element)
{
    const QString text = element.attribute(QStringLiteral("uuid"));
    const QByteArray uuid = hexTextBytes(text);
    if (uuid.size() != Uuid16Length && uuid.size() != Uuid128Length)
        return fatal(QStringLiteral("Invalid UUID:%1").arg(text), element);
    return owner->model.uuidRef(uuid);
}
