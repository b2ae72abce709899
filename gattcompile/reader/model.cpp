/*
 * Registers UUIDs under one-byte references, looks up services, and builds the errors and byte
 * strings the parsers use. A reference is a position in one of two tables, so entries are only
 * ever appended. uuidRef stores a UUID as written and uuidBytes returns it reversed, so callers
 * must compare in the matching order.
 */
#include "model.h"

#include <algorithm>

namespace {

// A UUID reference has seven bits of index, and in the 128-bit table the
// index 0x7F would give the reference 0xFF that marks spacers.
constexpr int MaxUuid16Entries = 128;
constexpr int MaxUuid128Entries = 127;

} // namespace

Result<UuidRef> UuidTables::uuidRef(const QByteArray &uuid)
{
    const auto known = refs.constFind(uuid);
    if (known != refs.cend())
        return *known;

    const bool is16 = uuid.size() == 2;
    QVector<QByteArray> &table = is16 ? uuid16Table : uuid128Table;
    const int limit = is16 ? MaxUuid16Entries : MaxUuid128Entries;
    // Checked before the append, so a refused UUID leaves the tables and refs unchanged.
    if (table.size() >= limit)
        return fatal(QStringLiteral("Too many %1 bit UUIDs %2>%3").arg(is16 ? 16 : 128).arg(table.size() + 1).arg(limit));
    table.append(uuid);
    // Taken after the append: the third 128-bit UUID has index 2 and, with the flag 0x80,
    // reference 0x82.
    const UuidRef ref = UuidRef(is16 ? table.size() - 1 : Uuid128Flag | (table.size() - 1));
    refs.insert(uuid, ref);
    return ref;
}

QByteArray UuidTables::uuidBytes(UuidRef ref) const
{
    const QVector<QByteArray> &table = (ref & Uuid128Flag) ? uuid128Table : uuid16Table;
    const int index = ref & ~Uuid128Flag & 0xFF;
    // NoType ends here: 0xFF leaves index 127, past the highest possible 126, so a spacer gives no
    // bytes.
    if (index >= table.size())
        return {};
    return reversedBytes(table.at(index));
}

int GattModel::findService(const QString &id) const
{
    for (size_t i = 0; i < services.size(); ++i) {
        if (services[i].id == id)
            return int(i);
    }
    return -1;
}

QString characteristicName(const Characteristic &c, const GattModel &model)
{
    if (!c.id.isEmpty())
        return QString::fromUtf8(c.id);
    // The second reversal undoes the one in uuidBytes and restores the written order.
    return QStringLiteral("uuid:") + QString::fromLatin1(reversedBytes(model.uuids.uuidBytes(c.uuid)).toHex());
}

Error fatal(const QString &message, const XmlNode &node)
{
    return errorAt(node, (message + QLatin1String("\n\n")).toUtf8());
}

Error fatal(const QString &message, const ElementPlace &place)
{
    return errorAt(place, (message + QLatin1String("\n\n")).toUtf8());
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
    // 0x2B2A becomes 2B 2A, the same key as the parsed text, so both share one reference.
    bytes.append(char((value >> 8) & 0xFF));
    bytes.append(char(value & 0xFF));
    return bytes;
}

QByteArray reversedBytes(const QByteArray &bytes)
{
    QByteArray reversed(bytes.size(), Qt::Uninitialized);
    std::reverse_copy(bytes.cbegin(), bytes.cend(), reversed.begin());
    return reversed;
}
