#include "model.h"

#include "bytes.h"

#include <string>

namespace {

// A UUID reference has seven bits of index, and in the 128-bit table the
// index 0x7F would give the reference 0xFF that marks spacers.
constexpr int MaxUuid16Entries = 128;
constexpr int MaxUuid128Entries = 127;

} // namespace

Characteristic &Service::addCharacteristic(UuidRef uuid, const QString &id)
{
    characteristics.push_back(std::make_unique<Characteristic>());
    Characteristic &characteristic = *characteristics.back();
    characteristic.uuid = uuid;
    characteristic.id = id.toLatin1();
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

Result<UuidRef> GattModel::uuidRef(const QByteArray &uuid)
{
    const auto known = uuidRefs.constFind(uuid);
    if (known != uuidRefs.cend())
        return *known;

    const bool is16 = uuid.size() == 2;
    QVector<QByteArray> &table = is16 ? uuid16Table : uuid128Table;
    const int limit = is16 ? MaxUuid16Entries : MaxUuid128Entries;
    if (table.size() >= limit)
        return fatal(QStringLiteral("Too many %1 bit UUIDs %2>%3").arg(is16 ? 16 : 128).arg(table.size() + 1).arg(limit));
    table.append(uuid);
    const UuidRef ref = UuidRef(is16 ? table.size() - 1 : Uuid128Flag | (table.size() - 1));
    uuidRefs.insert(uuid, ref);
    return ref;
}

QByteArray GattModel::uuidBytes(UuidRef ref) const
{
    const QVector<QByteArray> &table = (ref & Uuid128Flag) ? uuid128Table : uuid16Table;
    const int index = ref & ~Uuid128Flag & 0xFF;
    if (index >= table.size())
        return {};
    return reversedBytes(table.at(index));
}

const Service *GattModel::findService(const QString &id) const
{
    for (const auto &service : services) {
        if (service->id == id)
            return service.get();
    }
    return nullptr;
}

void makeDynamic(Attribute &attribute, const QByteArray &initialValue, quint8 properties, quint8 permissions,
                 int dynamicIndex, QByteArray &ramData)
{
    attribute.kind = (permissions & VariableLengthPermission) ? Attribute::RamVariableValueKind
                                                              : Attribute::RamValueKind;
    QByteArray descriptor(RamDescriptorLength, '\0');
    descriptor[DescriptorProperties] = char(properties);
    descriptor[DescriptorDynamicIndex] = char(dynamicIndex);
    putLittleEndian16(descriptor, DescriptorOffset, int(ramData.size()));
    descriptor[DescriptorLength] = char(initialValue.size() & 0xFF);
    attribute.value = descriptor;
    ramData.append(initialValue);
}

QString characteristicName(const Characteristic &c, const GattModel &model)
{
    if (!c.id.isEmpty())
        return QString::fromUtf8(c.id);
    return QStringLiteral("uuid:") + QString::fromLatin1(reversedBytes(model.uuidBytes(c.uuid)).toHex());
}

Result<QByteArray> includeValue(const GattModel &model, const Attribute &include)
{
    const int end = include.value.indexOf('\0');
    const QString id = QString::fromUtf8(end < 0 ? include.value : include.value.left(end));
    const Service *service = model.findService(id);
    if (!service) {
        // The id may hold a line end: the diagnostic says all of it.
        Error error = fatal(QStringLiteral("Included service not found:%1\n").arg(id), include.element);
        error.detail = QStringLiteral("Included service not found:%1").arg(id);
        return error;
    }
    QByteArray value = littleEndian16(service->startHandle) + littleEndian16(service->endHandle);
    if (!(service->uuid & Uuid128Flag))
        value += model.uuidBytes(service->uuid);
    return value;
}

Error fatal(const QString &message, const XmlNode &node)
{
    return errorAt(node, (message + QLatin1String("\n\n")).toUtf8());
}

Error failure(const QString &text)
{
    Error error;
    error.text = (text + QLatin1Char('\n')).toUtf8();
    return error;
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
