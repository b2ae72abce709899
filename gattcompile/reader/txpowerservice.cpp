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

Status TXPowerServiceParser::parse(const QDomElement &element)
{
    GattModel &model = owner->model;
    model.services.push_back(std::make_unique<Service>());
    Service &service = *model.services.back();
    service.element = element;
    const Result<UuidRef> uuid = model.uuidRef(uint16Bytes(TxPowerServiceUuid));
    if (!uuid)
        return uuid.error();
    service.uuid = *uuid;
    service.id = QStringLiteral("txpower_service");
    service.secondary = false;

    const Result<UuidRef> levelUuid = model.uuidRef(uint16Bytes(TxPowerLevelUuid));
    if (!levelUuid)
        return levelUuid.error();
    Characteristic &level = service.addCharacteristic(*levelUuid, QStringLiteral("txpower_level"));
    level.element = element;
    level.properties |= ReadProperty;
    level.valueKind = Characteristic::ConstantValue;
    level.value = QByteArray(1, TxPowerLevel);
    return {};
}
