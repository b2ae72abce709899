/*
 * Turns the raw numbers and bytes of an attribute database into text for people and for JSON.
 * UUIDs come in least significant byte first, and the functions for them build on uuid16Value,
 * whose -1 separates the 2-byte form from other lengths. Access and property bits share two table
 * lookups: one joins the words and also shows bits that have none, the other lists the known words
 * only.
 */
#include "gattwords.h"

#include "assigned-numbers/uuid16names.h"
#include "imagelayout.h"

#include <QStringList>

#include <algorithm>

namespace {

struct Named {
    int bit;
    const char *word;
};

// Access bits as the device's stack checks them.
constexpr Named AccessBits[] = {
    {ImageLayout::ReadableAccess, "read"},
    {ImageLayout::WritableAccess, "write"},
    {ImageLayout::WriteNoResponseAccess, "write-no-response"},
    {ImageLayout::AuthenticatedReadAccess, "auth-read"},
    {ImageLayout::AuthenticatedWriteAccess, "auth-write"},
};

constexpr Named PropertyBits[] = {
    {BroadcastProperty, "broadcast"}, {ReadProperty, "read"},     {WriteNoResponseProperty, "write-no-response"},
    {WriteProperty, "write"},         {NotifyProperty, "notify"}, {IndicateProperty, "indicate"},
};

constexpr int Uuid128Length = 16;
// The groups of the dashed form, in bytes: 8-4-4-4-12 digits.
constexpr int DashAfter[] = {4, 6, 8, 10};

QStringList knownWords(const Named *table, int count, int bits)
{
    // The words come out in table order, and a bit without an entry is dropped silently.
    QStringList out;
    for (int i = 0; i < count; ++i) {
        if (bits & table[i].bit)
            out << QString::fromLatin1(table[i].word);
    }
    return out;
}

QString words(const Named *table, int count, int bits)
{
    QStringList out = knownWords(table, count, bits);
    int known = 0;
    for (int i = 0; i < count; ++i)
        known |= table[i].bit;
    // Bits without a word are gathered into one hexadecimal number, so a leftover 4 shows as
    // "0x04". Thus "none" appears only when no bit is set.
    if (bits & ~known)
        out << QStringLiteral("0x") + QStringLiteral("%1").arg(bits & ~known, 2, 16, QLatin1Char('0')).toUpper();
    return out.isEmpty() ? QStringLiteral("none") : out.join(QLatin1String(", "));
}

} // namespace

int uuid16Value(const QByteArray &bytes)
{
    if (bytes.size() != 2)
        return -1;
    // The bytes 19 2A give 0x2A19. The casts keep a byte of 0x80 or more from being sign-extended.
    return quint8(bytes.at(0)) | (quint8(bytes.at(1)) << 8);
}

const char *assignedUuid16Name(int value)
{
    const AssignedUuidName *first = AssignedUuid16Names;
    const AssignedUuidName *last = AssignedUuid16Names + AssignedUuid16NameCount;
    const AssignedUuidName *found = std::lower_bound(
        first, last, value, [](const AssignedUuidName &entry, int wanted) { return entry.uuid < wanted; });
    // lower_bound needs the ascending table and may stop at a larger number, hence the comparison.
    // The -1 of uuid16Value matches no entry.
    return found != last && found->uuid == value ? found->name : nullptr;
}

QString uuidDigits(const QByteArray &leastSignificantFirst)
{
    const int value = uuid16Value(leastSignificantFirst);
    if (value >= 0)
        return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
    QByteArray bytes = leastSignificantFirst;
    std::reverse(bytes.begin(), bytes.end());
    const QString digits = QString::fromLatin1(bytes.toHex());
    if (bytes.size() != Uuid128Length)
        return digits.toUpper();
    QString text;
    int from = 0;
    // The offsets cut the 32 digits at 8, 12, 16 and 20, and the last 12 follow after the loop.
    for (int at : DashAfter) {
        text += digits.mid(2 * from, 2 * (at - from)) + QLatin1Char('-');
        from = at;
    }
    return text + digits.mid(2 * from);
}

QString uuidName(const QByteArray &leastSignificantFirst)
{
    const int value = uuid16Value(leastSignificantFirst);
    // An unassigned number gives a null name, which fromLatin1 turns into a null string.
    return value >= 0 ? QString::fromLatin1(assignedUuid16Name(value)) : QString();
}

QString uuidText(const QByteArray &leastSignificantFirst)
{
    const QString name = uuidName(leastSignificantFirst);
    const QString digits = uuidDigits(leastSignificantFirst);
    return name.isEmpty() ? digits : digits + QLatin1Char(' ') + name;
}

QString printableText(const QByteArray &bytes, int *zeroBytes)
{
    // The zero bytes at the end are counted and cut off: "AB" and two zeros give "AB" and 2. The
    // count is set even when the text comes back empty.
    int length = int(bytes.size());
    while (length > 0 && bytes.at(length - 1) == 0)
        --length;
    *zeroBytes = int(bytes.size()) - length;
    if (length == 0)
        return {};
    // A zero between characters also fails here, as does a byte above 0x7E whether char is signed
    // or not.
    for (int i = 0; i < length; ++i) {
        if (bytes.at(i) < 0x20 || bytes.at(i) > 0x7E)
            return {};
    }
    return QString::fromLatin1(bytes.left(length));
}

QString accessWords(quint8 access)
{
    return words(AccessBits, int(std::size(AccessBits)), access);
}

QString propertyWords(quint8 properties)
{
    return words(PropertyBits, int(std::size(PropertyBits)), properties);
}

QStringList accessList(quint8 access)
{
    return knownWords(AccessBits, int(std::size(AccessBits)), access);
}

QStringList propertyList(quint8 properties)
{
    return knownWords(PropertyBits, int(std::size(PropertyBits)), properties);
}

QString hexBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ')).toUpper();
}

QString hex16(int value)
{
    // Only the low 16 bits are shown, so 0x1F800 becomes "0xF800".
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}
