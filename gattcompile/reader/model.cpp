#include "model.h"

#include <string>

Service::~Service()
{
    qDeleteAll(characteristics);
}

Characteristic *Service::addCharacteristic(UuidRef uuid, const QString &id)
{
    auto *characteristic = new Characteristic;
    characteristic->uuid = uuid;
    characteristic->id = id.toLatin1();
    characteristics.append(characteristic);
    return characteristic;
}

void Attribute::setAccess(quint8 properties, quint8 permissions)
{
    access = 0;
    if (properties & ReadProperty)
        access |= ReadableAccess;
    if (properties & WriteProperty)
        access |= WritableAccess;
    if (properties & WriteNoResponseProperty)
        access |= WriteNoResponseAccess;
    if (permissions & AuthenticatedReadPermission)
        access |= AuthenticatedReadAccess;
    if (permissions & AuthenticatedWritePermission)
        access |= AuthenticatedWriteAccess;
}

QByteArray uint16Bytes(int value)
{
    QByteArray bytes;
    bytes.append(char((value >> 8) & 0xFF));
    bytes.append(char(value & 0xFF));
    return bytes;
}

QByteArray reversedBytes(const QByteArray &bytes)
{
    return QByteArray(std::string(bytes.crbegin(), bytes.crend()).data(), bytes.size());
}
