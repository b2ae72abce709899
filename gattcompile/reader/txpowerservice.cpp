// The `tx_power` element: the Tx Power service with its one constant level.
// The element's attributes and content are not read.
#include "serviceparser.h"

#include "gattparser.h"

namespace {

constexpr quint16 TxPowerServiceUuid = 0x1804;
constexpr quint16 TxPowerLevelUuid = 0x2a07;

// The level the device reports, in dBm.
constexpr char TxPowerLevel = 0x04;

} // namespace

Status TXPowerServiceParser::parse(const XmlElement &element)
{
    const Result<Service *> service = addFixedService(element, TxPowerServiceUuid, QStringLiteral("txpower_service"));
    if (!service)
        return service.error();
    const Result<UuidRef> levelUuid = owner->model.uuids.uuidRef(uint16Bytes(TxPowerLevelUuid));
    if (!levelUuid)
        return levelUuid.error();
    (*service)->characteristics.emplace_back();
    Characteristic &level = (*service)->characteristics.back();
    level.uuid = *levelUuid;
    level.id = "txpower_level";
    level.place = elementPlace(element);
    level.properties |= ReadProperty;
    level.valueKind = Characteristic::ConstantValue;
    level.value = QByteArray(1, TxPowerLevel);
    return {};
}
