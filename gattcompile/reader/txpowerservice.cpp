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

void TXPowerServiceParser::parse(const QDomElement &)
{
    auto *service = new Service;
    owner->services.append(service);
    service->uuid = owner->uuidRef(uint16Bytes(TxPowerServiceUuid));
    service->id = QStringLiteral("txpower_service");
    service->secondary = false;

    Characteristic *level = service->addCharacteristic(owner->uuidRef(uint16Bytes(TxPowerLevelUuid)),
                                                       QStringLiteral("txpower_level"));
    level->properties |= ReadProperty;
    level->valueKind = Characteristic::ConstantValue;
    level->value = QByteArray(1, TxPowerLevel);
}
