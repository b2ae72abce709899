#include "gattwords.h"

#include <QStringList>

#include <algorithm>

namespace {

struct Named {
    int bit;
    const char *word;
};

// Access bits as the device's stack checks them.
constexpr Named AccessBits[] = {
    {0x01, "read"}, {0x02, "write"}, {0x80, "write-no-response"}, {0x08, "auth-read"}, {0x10, "auth-write"},
};

// The GATT characteristic properties byte of a declaration and a RAM descriptor.
constexpr Named PropertyBits[] = {
    {0x01, "broadcast"}, {0x02, "read"}, {0x04, "write-no-response"}, {0x08, "write"},
    {0x10, "notify"},    {0x20, "indicate"},
};

constexpr Named TypeNames[] = {
    {PrimaryServiceType, "Primary Service"},
    {SecondaryServiceType, "Secondary Service"},
    {IncludeType, "Include"},
    {CharacteristicType, "Characteristic"},
    {UserDescriptionType, "User Description"},
    {ClientConfigurationType, "Client Configuration"},
    {ServerConfigurationType, "Server Configuration"},
};

constexpr int Uuid128Length = 16;
// The groups of the dashed form, in bytes: 8-4-4-4-12 digits.
constexpr int DashAfter[] = {4, 6, 8, 10};

QString words(const Named *table, int count, int bits)
{
    QStringList out;
    int known = 0;
    for (int i = 0; i < count; ++i) {
        known |= table[i].bit;
        if (bits & table[i].bit)
            out << QString::fromLatin1(table[i].word);
    }
    if (bits & ~known)
        out << QStringLiteral("0x") + QStringLiteral("%1").arg(bits & ~known, 2, 16, QLatin1Char('0')).toUpper();
    return out.isEmpty() ? QStringLiteral("none") : out.join(QLatin1String(", "));
}

} // namespace

int uuid16Value(const QByteArray &bytes)
{
    if (bytes.size() != 2)
        return -1;
    return quint8(bytes.at(0)) | (quint8(bytes.at(1)) << 8);
}

QString uuidText(const QByteArray &leastSignificantFirst)
{
    const int value = uuid16Value(leastSignificantFirst);
    if (value >= 0) {
        QString text = QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
        for (const Named &type : TypeNames) {
            if (type.bit == value)
                text += QLatin1Char(' ') + QString::fromLatin1(type.word);
        }
        return text;
    }
    QByteArray bytes = leastSignificantFirst;
    std::reverse(bytes.begin(), bytes.end());
    const QString digits = QString::fromLatin1(bytes.toHex());
    if (bytes.size() != Uuid128Length)
        return digits.toUpper();
    QString text;
    int from = 0;
    for (int at : DashAfter) {
        text += digits.mid(2 * from, 2 * (at - from)) + QLatin1Char('-');
        from = at;
    }
    return text + digits.mid(2 * from);
}

QString accessWords(quint8 access)
{
    return words(AccessBits, int(std::size(AccessBits)), access);
}

QString propertyWords(quint8 properties)
{
    return words(PropertyBits, int(std::size(PropertyBits)), properties);
}

QString hexBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ')).toUpper();
}

QString hex16(int value)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}
