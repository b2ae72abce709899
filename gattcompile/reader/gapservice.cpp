// The `gap` element: the Generic Access service, whose characteristics have
// fixed UUIDs and ids and follow the rules of the GAP profile.
#include "serviceparser.h"

#include "gattparser.h"
#include "numbers.h"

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

Characteristic *addGapCharacteristic(GATTParser &owner, Service &service, quint16 uuid, const char *id)
{
    return service.addCharacteristic(owner.uuidRef(uint16Bytes(uuid)), QLatin1String(id));
}

bool openlyReadable(const Characteristic &c)
{
    return !(c.properties & UnreadableProperties) && !(c.permissions & UnreadablePermissions);
}

bool inRangeOrUnspecified(int value, int min, int max)
{
    return value == Unspecified || (value >= min && value <= max);
}

int numberAttribute(const QDomElement &element, const char *name, const char *fallback)
{
    return cNumber(element.attribute(QLatin1String(name), QLatin1String(fallback)));
}

// The device name: read by any peer, from its `value` element.
void readDeviceName(ServiceParser &parser, Service &service, const QDomElement &element)
{
    Characteristic *c = addGapCharacteristic(*parser.owner, service, DeviceNameUuid, DeviceNameId);
    parser.parseProperties(element, c->properties, c->permissions);
    c->properties |= ReadProperty;
    if (!openlyReadable(*c))
        parser.owner->fatal(QLatin1String(DeviceNameRule));
    parser.parseValue(firstDescendant(element, QStringLiteral("value")), *c);
}

// The appearance: read by any peer, and a fixed two-byte category code, so
// never variable-length. Its byte count is not checked.
void readAppearance(ServiceParser &parser, Service &service, const QDomElement &element)
{
    Characteristic *c = addGapCharacteristic(*parser.owner, service, AppearanceUuid, AppearanceId);
    parser.parseProperties(element, c->properties, c->permissions);
    c->properties |= ReadProperty;
    if (!openlyReadable(*c))
        parser.owner->fatal(QLatin1String(AppearanceRule));
    parser.parseValue(firstDescendant(element, QStringLiteral("value")), *c);
    if (c->permissions & VariableLengthPermission)
        parser.owner->fatal(QLatin1String(AppearanceRule));
}

// The privacy flag, served by the stack, and on request the reconnection
// address beside it with the same properties.
void readPrivacy(ServiceParser &parser, Service &service, const QDomElement &element)
{
    Characteristic *privacy = addGapCharacteristic(*parser.owner, service, PeripheralPrivacyUuid,
                                                   PeripheralPrivacyId);
    parser.parseProperties(element, privacy->properties, privacy->permissions);
    privacy->valueKind = Characteristic::PrivacyFlagValue;
    if (!booleanAttribute(element, QStringLiteral("reconnection_address")))
        return;

    Characteristic *address = addGapCharacteristic(*parser.owner, service, ReconnectionAddressUuid,
                                                   ReconnectionAddressId);
    address->properties = privacy->properties;
    address->permissions = privacy->permissions;
    address->valueKind = Characteristic::ReconnectionAddressValue;
    address->value = QByteArray(DeviceAddressLength, '\0');
}

// The preferred connection parameters: a constant of four 16-bit numbers,
// least significant byte first, each checked against the link layer's range.
void readConnectionParameters(ServiceParser &parser, Service &service, const QDomElement &element)
{
    Characteristic *c = addGapCharacteristic(*parser.owner, service, ConnectionParametersUuid,
                                             ConnectionParametersId);
    c->properties = ReadProperty;
    c->permissions |= ConstPermission;

    GATTParser &owner = *parser.owner;
    const QString name = element.tagName();
    const int intervalMin = numberAttribute(element, "interval_min", "0xffff");
    if (!inRangeOrUnspecified(intervalMin, MinConnectionInterval, MaxConnectionInterval))
        owner.fatal(QStringLiteral("%1: Invalid value : interval_min expected >=0x6 <=0x0c80").arg(name));
    const int intervalMax = numberAttribute(element, "interval_max", "0xffff");
    if (!inRangeOrUnspecified(intervalMax, MinConnectionInterval, MaxConnectionInterval))
        owner.fatal(QStringLiteral("%1: Invalid value : interval_max expected >=0x6 <=0x0c80").arg(name));
    if (intervalMin != Unspecified && intervalMax != Unspecified && intervalMin > intervalMax)
        owner.fatal(QStringLiteral("%1: interval_min must be less than interal_max").arg(name));
    const int latency = numberAttribute(element, "latency", "0");
    if (latency < 0 || latency > MaxPeripheralLatency)
        owner.fatal(QStringLiteral("%1: latency range is 0x0 to 0x03e8 inclusive").arg(name));
    const int timeout = numberAttribute(element, "timeout", "0xffff");
    if (!inRangeOrUnspecified(timeout, MinSupervisionTimeout, MaxSupervisionTimeout))
        owner.fatal(QStringLiteral("%1: timeout range is 0xa to 0xc80 inclusive").arg(name));

    QByteArray value;
    for (int field : {intervalMin, intervalMax, latency, timeout}) {
        value.append(char(field & 0xFF));
        value.append(char((field >> 8) & 0xFF));
    }
    c->value = value;
    c->valueKind = Characteristic::ConstantValue;
}

} // namespace

void GAPServiceParser::parse(const QDomElement &element)
{
    auto *service = new Service;
    owner->services.append(service);
    service->uuid = owner->uuidRef(uint16Bytes(GapServiceUuid));
    service->id = QLatin1String(GapServiceId);
    service->secondary = false;

    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString name = child.tagName();
        if (name == QLatin1String("device_name"))
            readDeviceName(*this, *service, child);
        else if (name == QLatin1String("appearance"))
            readAppearance(*this, *service, child);
        else if (name == QLatin1String("privacy"))
            readPrivacy(*this, *service, child);
        else if (name == QLatin1String("peripheral_parameters"))
            readConnectionParameters(*this, *service, child);
        else
            owner->fatal(QStringLiteral("Unknown element in GAP-service :%1").arg(name));
    }
}
