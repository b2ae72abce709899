#include "numbers.h"

#include <QVarLengthArray>

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The value of every ASCII character as a hex digit, -1 for one that is
// none: looked up once per character of every hex text and number.
constexpr std::array<signed char, 128> HexDigitValues = [] {
    std::array<signed char, 128> values{};
    for (int c = 0; c < 128; ++c)
        values[c] = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    return values;
}();

int digitValue(QChar c)
{
    const char16_t u = c.unicode();
    return u < HexDigitValues.size() ? HexDigitValues[u] : -1;
}

bool isSpace(QChar c)
{
    // The C locale's white space, as strtol would skip it.
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\v' || u == '\f';
}

// Reads [sign] digits-in-base between white space; prefixes are the caller's.
int integerInBase(const QString &text, bool allowPrefixes, bool *ok)
{
    int pos = 0;
    int end = text.size();
    while (pos < end && isSpace(text.at(pos)))
        ++pos;
    while (end > pos && isSpace(text.at(end - 1)))
        --end;

    bool negative = false;
    if (pos < end && (text.at(pos) == u'+' || text.at(pos) == u'-')) {
        negative = text.at(pos) == u'-';
        ++pos;
    }

    int base = 10;
    if (allowPrefixes && pos < end && text.at(pos) == u'0') {
        if (pos + 1 < end && (text.at(pos + 1) == u'x' || text.at(pos + 1) == u'X')) {
            base = 16;
            pos += 2;
        } else if (pos + 1 < end) {
            base = 8;
            pos += 1;
        }
    }

    if (pos >= end) {
        if (ok)
            *ok = false;
        return 0;
    }

    const qint64 limit = negative ? qint64(std::numeric_limits<int>::max()) + 1
                                  : qint64(std::numeric_limits<int>::max());
    qint64 value = 0;
    for (; pos < end; ++pos) {
        const int digit = digitValue(text.at(pos));
        if (digit < 0 || digit >= base) {
            if (ok)
                *ok = false;
            return 0;
        }
        value = value * base + digit;
        if (value > limit) {
            if (ok)
                *ok = false;
            return 0;
        }
    }
    if (ok)
        *ok = true;
    return int(negative ? -value : value);
}

} // namespace

int cNumber(const QString &text, bool *ok)
{
    return integerInBase(text, true, ok);
}

int decimalNumber(const QString &text, bool *ok)
{
    return integerInBase(text, false, ok);
}

bool isHexByteSeparator(QChar c)
{
    return c.isSpace() || c == u'-' || c == u':' || c == u',';
}

QByteArray hexTextBytes(const QString &text, HexTextShape *shape)
{
    // The digits' values first, then the pairs: written through pointers
    // into buffers sized up front, since raw values and UUIDs make this the
    // busiest loop of a description's reading.
    QVarLengthArray<char, 512> digits(text.size());
    char *digit = digits.data();
    qsizetype count = 0;
    bool stray = false;
    const char16_t *c = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = c + text.size();
    while (c < end) {
        // Four characters at once while they are all ASCII hex digits.
        while (end - c >= 4) {
            quint64 word;
            std::memcpy(&word, c, sizeof word);
            if (word & 0xFF80FF80FF80FF80ULL)
                break; // one is no ASCII character
            const signed char a = HexDigitValues[c[0]], b = HexDigitValues[c[1]], d = HexDigitValues[c[2]],
                              e = HexDigitValues[c[3]];
            if ((a | b | d | e) < 0)
                break;
            digit[count] = a;
            digit[count + 1] = b;
            digit[count + 2] = d;
            digit[count + 3] = e;
            count += 4;
            c += 4;
        }
        if (c == end)
            break;
        // Then one character, whatever it is.
        const int value = *c < HexDigitValues.size() ? HexDigitValues[*c] : -1;
        if (value >= 0)
            digit[count++] = char(value);
        else if (!stray && !isHexByteSeparator(QChar(*c)))
            stray = true;
        ++c;
    }
    if (shape)
        *shape = {count, stray};
    QByteArray bytes((count + 1) / 2, Qt::Uninitialized);
    char *byte = bytes.data();
    qsizetype pos = 0;
    if (count % 2)
        *byte++ = digit[pos++];
    for (; pos < count; pos += 2)
        *byte++ = char(digit[pos] * 16 + digit[pos + 1]);
    return bytes;
}

std::optional<int> parseBaseAddress(const QByteArray &word)
{
    if (word.isEmpty())
        return DefaultFlashBaseAddress;
    const QByteArray digits = word.startsWith("0x") || word.startsWith("0X") ? word.mid(2) : word;
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    quint32 value = 0;
    for (char c : digits) {
        const int digit = digitValue(QLatin1Char(c));
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + quint32(digit);
    }
    return int(value);
}
