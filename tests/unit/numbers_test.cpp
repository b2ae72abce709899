/*
 * Checks the readers of numbers and hex digits with tables of texts and expected results. cNumber
 * and decimalNumber return 0 for a text they refuse, so their flag has to tell it from a real
 * zero. hexTextBytes refuses nothing: it skips what is no digit and can describe the text in a
 * HexTextShape. parseBaseAddress is strict and returns an empty optional for a malformed word.
 */
#include "numbers.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

struct NumberCase {
    const char *text;
    int value;
    bool ok;
};

TEST(CNumber, ReadsTheCForms)
{
    // A leading 0 means octal, so "010" is 8 and "08" no number. Values outside int are refused,
    // not clamped or wrapped: "0xffffffff" gives 0, not -1. The smallest int is written as a
    // subtraction because 2147483648 does not fit an int literal.
    const NumberCase cases[] = {
        {"0", 0, true},          {"42", 42, true},         {"-42", -42, true},
        {"+7", 7, true},         {"0x10", 16, true},       {"0X1f", 31, true},
        {"-0x10", -16, true},    {"010", 8, true},         {"00", 0, true},
        {" 12 ", 12, true},      {"\t0x8\n", 8, true},     {"2147483647", 2147483647, true},
        {"-2147483648", -2147483647 - 1, true},            {"0x7fffffff", 0x7fffffff, true},
        // Not numbers: all read as 0.
        {"", 0, false},          {"abc", 0, false},        {"0b101", 0, false},
        {"08", 0, false},        {"0x", 0, false},         {"12abc", 0, false},
        {"1 2", 0, false},       {"-", 0, false},          {"2147483648", 0, false},
        {"0xffffffff", 0, false}, {"-2147483649", 0, false}, {"1e3", 0, false},
        {"0x1G", 0, false},
    };
    for (const NumberCase &c : cases) {
        // Starts as the opposite of what is expected, so a function that never sets the flag fails
        // the row.
        bool ok = !c.ok;
        EXPECT_EQ(cNumber(QString::fromLatin1(c.text), &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
}

TEST(DecimalNumber, HasNoPrefixes)
{
    // "010" is 10 here, where cNumber makes it 8, and "0x100" is refused at its x.
    const NumberCase cases[] = {
        {"010", 10, true}, {"3500", 3500, true}, {"-1", -1, true}, {" 9 ", 9, true},
        {"0x100", 0, false}, {"", 0, false}, {"5a", 0, false}, {"99999999999", 0, false},
    };
    for (const NumberCase &c : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(decimalNumber(QString::fromLatin1(c.text), &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
}

TEST(HexText, PairsDigitsFromTheRight)
{
    // An odd number of digits gets a zero in front: "abc" becomes 0a bc, not ab 0c. The expected
    // text is in lower case because toHex writes it so.
    const struct {
        const char *text;
        const char *hex;
    } cases[] = {
        {"01 02-0a", "01020a"},
        {"abc", "0abc"},
        {"a", "0a"},
        {"", ""},
        {"xyz", ""},
        {"180F", "180f"},
        {"0000180f-0000-1000-8000-00805f9b34fb", "0000180f0000100080000080" "5f9b34fb"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hexTextBytes(QString::fromLatin1(c.text)).toHex(), QByteArray(c.hex)) << c.text;
}

// Digits are found whatever stands around them: a character outside ASCII
// whose low byte is a digit's is no digit, white space outside ASCII is a
// separator, and a text longer than a few hundred characters reads whole.
TEST(HexText, DigitsSeparatorsAndStrayCharacters)
{
    // U+0130 ends in the byte 0x30, the code of '0', and U+0161 in 0x61, that of 'a'; a reader
    // that cut characters to a byte would count them. The digits field leaves out the padding:
    // "1234567g" has 7 digits but makes four bytes.
    const struct {
        QString text;
        QByteArray hex;
        qsizetype digits;
        bool stray;
    } cases[] = {
        {QStringLiteral("0123456789abcdefABCDEF"), "0123456789abcdefabcdef", 22, false},
        {QStringLiteral("abc-def:01,2 3"), "abcdef0123", 10, false},
        {QStringLiteral("12\u00A034"), "1234", 4, false},
        {QStringLiteral("0\u013012"), "0012", 3, true},
        {QStringLiteral("12\u01614"), "0124", 3, true},
        {QStringLiteral("ab\uFF11\uFF12cd"), "abcd", 4, true},
        {QStringLiteral("1234567g"), "01234567", 7, true},
        {QStringLiteral("\u0661"), "", 0, true},
        {QStringLiteral("5a").repeated(300), QByteArray("5a").repeated(300), 600, false},
        {QStringLiteral("0f").repeated(300) + QStringLiteral("\u0130"), QByteArray("0f").repeated(300), 600, true},
    };
    for (const auto &c : cases) {
        HexTextShape shape;
        EXPECT_EQ(hexTextBytes(c.text, &shape).toHex(), c.hex) << c.text.toStdString();
        EXPECT_EQ(shape.digits, c.digits) << c.text.toStdString();
        EXPECT_EQ(shape.strayCharacters, c.stray) << c.text.toStdString();
    }
}

// The base address word of gattcompile and of gattdump's --base.
TEST(BaseAddress, OneToEightHexDigitsAfterAnOptional0x)
{
    // An empty word selects the default 0x1F800, while "0" is a real address. The digits are a
    // 32-bit pattern, so "0xFFFFFFFF" comes out as -1 although the text "-1" is refused. The limit
    // counts digits, not size: "00001f800" has nine and fails, though its value would fit.
    const struct {
        QByteArray word;
        std::optional<int> address;
    } cases[] = {
        {"", 0x1F800},
        {"1f800", 0x1F800},
        {"0x1F800", 0x1F800},
        {"0X1f800", 0x1F800},
        {"0", 0},
        {"1", 1},
        {"20", 0x20},
        {"0x0", 0},
        {"7fffffff", 0x7FFFFFFF},
        // Eight digits past 0x7FFFFFFF wrap round.
        {"80000000", std::numeric_limits<int>::min()},
        {"0xFFFFFFFF", -1},
        {"0001f800", 0x1F800},
        // Nine digits, even with leading zeros, are too many.
        {"00001f800", std::nullopt},
        {"100000000", std::nullopt},
        {"0x", std::nullopt},
        {"x1f", std::nullopt},
        {"1f800x", std::nullopt},
        {"1f8zz", std::nullopt},
        {"zz", std::nullopt},
        {"-1", std::nullopt},
        {"+1f800", std::nullopt},
        {" 1f800", std::nullopt},
        {"1f800 ", std::nullopt},
        {"0x-1", std::nullopt},
        {"0x0x1", std::nullopt},
        {"1f\xc3\xa9", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseBaseAddress(c.word), c.address) << c.word.constData();
}

} // namespace
