// The `gap` element: the Generic Access service, whose characteristics have
// fixed UUIDs and ids and follow the rules of the GAP profile.
#include "serviceparser.h"

#include "bytes.h"
#include "gattparser.h"
#include "numbers.h"
#include "reading.h"

namespace {

constexpr quint16 GapServiceUuid = 0x1800;
constexpr quint16 DeviceNameUuid = 0x2a00;
constexpr quint16 AppearanceUuid = 0x2a01;
constexpr quint16 PeripheralPrivacyUuid = 0x2a02;
constexpr quint16 ReconnectionAddressUuid = 0x2a03;
constexpr quint16 ConnectionParametersUuid = 0x2a04;

// The ids under which the attribute listing names the GAP attributes.
const char GapServiceId[] = "gap_service";
const char DeviceNameId[] = "gap_device_name";
const char AppearanceId[] = "gap_appearance";
const char PeripheralPrivacyId[] = "gap_peripheral_privacy";
const char ReconnectionAddressId[] = "gap_reconnection_address";
const char ConnectionParametersId[] = "gap_peripheral_preferred_connection_parameters";

// A reconnection address is a device address; the description gives no
// content, the value only reserves its room in attribute RAM.
constexpr int DeviceAddressLength = 6;

// Preferred connection parameters, in the units the link layer uses.
// 0xffff leaves an interval or the timeout unspecified.
constexpr int Unspecified = 0xffff;
constexpr int MinConnectionInterval = 0x6;
constexpr int MaxConnectionInterval = 0xc80;
constexpr int MaxPeripheralLatency = 0x3e8;
constexpr int MinSupervisionTimeout = 0xa;
constexpr int MaxSupervisionTimeout = 0xc80;

// Device name and appearance must be readable by any peer: no broadcast,
// notify or indicate, no bonding or authentication for reading.
constexpr quint8 UnreadableProperties = BroadcastProperty | NotifyProperty | IndicateProperty;
constexpr quint8 UnreadablePermissions = BondedReadPermission | AuthenticatedReadPermission;

const char DeviceNameRule[] =
    "GAP Device name characteristic shall be readable without authentication or authorization";
const char AppearanceRule[] =
    "Appearance characteristic shall be readable without authentication or authorization, size is 2bytes";

// A characteristic of the GAP service, with its fixed UUID and id; the
// pointer holds until the next one is added.
Result<Characteristic *> addGapCharacteristic(GattModel &model, Service &service, quint16 uuid, const char *id,
                                              const XmlElement &element)
{
    const Result<UuidRef> ref = model.uuids.uuidRef(uint16Bytes(uuid));
    if (!ref)
        return ref.error();
    service.characteristics.emplace_back();
    Characteristic &characteristic = service.characteristics.back();
    characteristic.uuid = *ref;
    characteristic.id = id;
    characteristic.place = elementPlace(element);
    return &characteristic;
}

bool openlyReadable(const Characteristic &c)
{
    return !(c.properties & UnreadableProperties) && !(c.permissions & UnreadablePermissions);
}

bool inRangeOrUnspecified(int value, int min, int max)
{
    return value == Unspecified || (value >= min && value <= max);
}

int numberAttribute(DocumentReading &reading, const XmlElement &element, const char *name, const char *fallback)
{
    return readNumber(reading, element, QLatin1String(name), QLatin1String(fallback));
}

// A characteristic that any peer reads without bonding or authentication,
// with its value from its `value` element: the device name and the
// appearance. rule is the message when its properties say otherwise.
Result<Characteristic *> readOpenlyReadable(ServiceParser &parser, Service &service, const XmlElement &element,
                                            quint16 uuid, const char *id, const char *rule)
{
    const Result<Characteristic *> c = addGapCharacteristic(parser.owner->model, service, uuid, id, element);
    if (!c)
        return c.error();
    parser.parseProperties(element, (*c)->properties, (*c)->permissions, false);
    (*c)->properties |= ReadProperty;
    if (!openlyReadable(**c))
        return fatal(QLatin1String(rule), element);
    const Status value
        = parser.parseValue(firstDescendant(parser.owner->reading, element, QStringLiteral("value")), element, **c);
    if (!value)
        return value.error();
    return c;
}

Status readDeviceName(ServiceParser &parser, Service &service, const XmlElement &element)
{
    const Result<Characteristic *> c
        = readOpenlyReadable(parser, service, element, DeviceNameUuid, DeviceNameId, DeviceNameRule);
    return c ? Status() : Status(c.error());
}

// The appearance is a fixed two-byte category code, so never variable-length.
// Its byte count is not checked.
Status readAppearance(ServiceParser &parser, Service &service, const XmlElement &element)
{
    const Result<Characteristic *> c
        = readOpenlyReadable(parser, service, element, AppearanceUuid, AppearanceId, AppearanceRule);
    if (!c)
        return c.error();
    if ((*c)->permissions & VariableLengthPermission)
        return fatal(QLatin1String(AppearanceRule), element);
    return {};
}

// The privacy flag, served by the stack, and on request the reconnection
// address beside it with the same properties.
Status readPrivacy(ServiceParser &parser, Service &service, const XmlElement &element)
{
    GattModel &model = parser.owner->model;
    const Result<Characteristic *> privacy = addGapCharacteristic(model, service, PeripheralPrivacyUuid,
                                                                  PeripheralPrivacyId, element);
    if (!privacy)
        return privacy.error();
    parser.parseProperties(element, (*privacy)->properties, (*privacy)->permissions, false);
    (*privacy)->valueKind = Characteristic::PrivacyFlagValue;
    if (!readBoolean(parser.owner->reading, element, QStringLiteral("reconnection_address")))
        return {};

    const quint8 properties = (*privacy)->properties;
    const quint8 permissions = (*privacy)->permissions;
    const Result<Characteristic *> address = addGapCharacteristic(model, service, ReconnectionAddressUuid,
                                                                  ReconnectionAddressId, element);
    if (!address)
        return address.error();
    (*address)->properties = properties;
    (*address)->permissions = permissions;
    (*address)->valueKind = Characteristic::ReconnectionAddressValue;
    (*address)->value = QByteArray(DeviceAddressLength, '\0');
    return {};
}

// The preferred connection parameters: a constant of four 16-bit numbers,
// least significant byte first, each checked against the link layer's range.
Status readConnectionParameters(ServiceParser &parser, Service &service, const XmlElement &element)
{
    const Result<Characteristic *> c = addGapCharacteristic(parser.owner->model, service, ConnectionParametersUuid,
                                                            ConnectionParametersId, element);
    if (!c)
        return c.error();
    (*c)->properties = ReadProperty;
    (*c)->permissions |= ConstPermission;

    DocumentReading &reading = parser.owner->reading;
    const QString name = element.tagName();
    const int intervalMin = numberAttribute(reading, element, "interval_min", "0xffff");
    if (!inRangeOrUnspecified(intervalMin, MinConnectionInterval, MaxConnectionInterval))
        return fatal(QStringLiteral("%1: Invalid value : interval_min expected >=0x6 <=0x0c80").arg(name), element);
    const int intervalMax = numberAttribute(reading, element, "interval_max", "0xffff");
    if (!inRangeOrUnspecified(intervalMax, MinConnectionInterval, MaxConnectionInterval))
        return fatal(QStringLiteral("%1: Invalid value : interval_max expected >=0x6 <=0x0c80").arg(name), element);
    if (intervalMin != Unspecified && intervalMax != Unspecified && intervalMin > intervalMax)
        return fatal(QStringLiteral("%1: interval_min must be less than interal_max").arg(name), element);
    const int latency = numberAttribute(reading, element, "latency", "0");
    if (latency < 0 || latency > MaxPeripheralLatency)
        return fatal(QStringLiteral("%1: latency range is 0x0 to 0x03e8 inclusive").arg(name), element);
    const int timeout = numberAttribute(reading, element, "timeout", "0xffff");
    if (!inRangeOrUnspecified(timeout, MinSupervisionTimeout, MaxSupervisionTimeout))
        return fatal(QStringLiteral("%1: timeout range is 0xa to 0xc80 inclusive").arg(name), element);

    QByteArray value;
    for (int field : {intervalMin, intervalMax, latency, timeout})
        value += littleEndian16(field);
    (*c)->value = value;
    (*c)->valueKind = Characteristic::ConstantValue;
    return {};
}

using GapElementReader = Status (*)(ServiceParser &, Service &, const XmlElement &);

const struct {
    const char *name;
    GapElementReader read;
} GapElements[] = {
    {"device_name", readDeviceName},
    {"appearance", readAppearance},
    {"privacy", readPrivacy},
    {"peripheral_parameters", readConnectionParameters},
};

GapElementReader gapElementReader(const QString &name)
{
    for (const auto &known : GapElements) {
        if (name == QLatin1String(known.name))
            return known.read;
    }
    return nullptr;
}

} // namespace

Status GAPServiceParser::parse(const XmlElement &element)
{
    const Result<Service *> service = addFixedService(element, GapServiceUuid, QLatin1String(GapServiceId));
    if (!service)
        return service.error();

    for (XmlElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const GapElementReader read = gapElementReader(child.tagName());
        if (!read) {
            Error error = fatal(QStringLiteral("Unknown element in GAP-service :%1").arg(child.tagName()), child);
            error.detail = QStringLiteral("element %1 in <gap> is not one of device_name, appearance, privacy,"
                                          " peripheral_parameters")
                               .arg(tag(child));
            return error;
        }
        markRead(owner->reading, child);
        const Status status = read(*this, **service, child);
        if (!status)
            return status;
    }
    return {};
}
