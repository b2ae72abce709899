// Text-to-number conversions shared by both compilers.
//
// The XML formats write numbers the way C does: decimal, hexadecimal after
// "0x"/"0X", octal after a leading 0, with an optional sign. Qt's own
// QString::toInt(&ok, 0) also accepts "0b..." as binary, which these formats
// never did, so every attribute goes through the functions here instead.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A C-style number: optional white space, optional sign, then "0x"/"0X" and
// hex digits, or "0" and octal digits, or decimal digits, then optional white
// space. Anything else, or a value outside the signed 32-bit range, is not a
// number: the result is 0 and *ok (when given) is false.
int cNumber(const QString &text, bool *ok = nullptr);

// A decimal number under the same rules as cNumber, but without the hex and
// octal prefixes: "010" is ten and "0x10" is not a number.
int decimalNumber(const QString &text, bool *ok = nullptr);

// Hex text: every character that is not a hex digit is skipped and the
// digits are paired from the right-hand end, high digit first. An odd digit
// count makes the leftmost digit a byte of its own ("abc" gives 0A BC).
// What hex text holds beside its bytes: how many digits, and whether any
// character is neither a digit nor a separator written between bytes
// (white space, '-', ':', ',').
struct HexTextShape {
    qsizetype digits = 0;
    bool strayCharacters = false;
};
QByteArray hexTextBytes(const QString &text, HexTextShape *shape = nullptr);

// Whether the character is one of the separators written between the bytes
// of hex text: white space, '-', ':', ','.
bool isHexByteSeparator(QChar c);

// The flash address at which the configuration block ends when the base
// address word is empty: the top of the module's flash.
constexpr int DefaultFlashBaseAddress = 0x1F800;

// The base address word, as gattcompile takes it and gattdump's --base with
// it: 1 to 8 hexadecimal digits, either case, after an optional "0x" or
// "0X", and nothing else (no sign, no blank); an empty word is the default.
// A value past 0x7FFFFFFF wraps round to a negative number, as it always
// has: the image keeps only the low 16 bits of its addresses. Anything else
// is no base address.
std::optional<int> parseBaseAddress(const QByteArray &word);
