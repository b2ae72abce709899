// The document loader: the limits it enforces as it reads (each limit just
// met passes, just exceeded fails with its message, in the encodings the XML
// reader takes; markup that only looks like attributes is not counted), the
// tree it builds, and the places of its nodes.
#include "xmldocument.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStringDecoder>
#include <QStringEncoder>

#include <string>
#include <vector>

namespace {

QByteArray nestedDocument(int depth)
{
    return "<gatt>" + QByteArray("<a>").repeated(depth - 1) + QByteArray("</a>").repeated(depth - 1) + "</gatt>";
}

QByteArray crowdedDocument(int attributes)
{
    QByteArray element = "<a";
    for (int i = 0; i < attributes; ++i)
        element += " a" + QByteArray::number(i) + "=\"1\"";
    return "<gatt>\n" + element + "/>\n</gatt>";
}

// The root and elements of one attribute each: 1 + 2 * elements nodes.
QByteArray largeDocument(int nodes)
{
    return "<gatt>" + QByteArray("<a b=\"\"/>").repeated((nodes - 1) / 2) + QByteArray((nodes - 1) % 2 ? "<a/>" : "")
           + "</gatt>";
}

// A document declared in IBM037, where '<' is the byte 0x4C: its
// declaration in ASCII, the rest in the encoding it declares.
QByteArray ebcdic(const QByteArray &utf8)
{
    QStringEncoder encoder("IBM037");
    return "<?xml version=\"1.0\" encoding=\"IBM037\"?>" + QByteArray(encoder.encode(QString::fromUtf8(utf8)));
}

QByteArray utf16le(const char *text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return encoder.encode(QString::fromUtf8(text));
}

QByteArray utf16be(const char *text)
{
    QStringEncoder encoder(QStringConverter::Utf16BE);
    return encoder.encode(QString::fromUtf8(text));
}

QByteArray utf32le(const char *text)
{
    QStringEncoder encoder(QStringConverter::Utf32LE);
    return encoder.encode(QString::fromUtf8(text));
}

QByteArray utf16(const QByteArray &utf8, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(QString::fromUtf8(utf8));
}

struct LimitCase {
    std::string name;
    QByteArray document;
    const char *message; // empty: within the limits
};

// Cases are named by their description, so that test names stay the same
// from run to run.
void PrintTo(const LimitCase &c, std::ostream *os)
{
    *os << c.name;
}

class XmlLimits : public ::testing::TestWithParam<LimitCase> {};

// The limit the document passes, with its place; nothing when it is within
// the limits (a mistake in its XML is another matter).
std::optional<XmlLoadError> limitPassed(const QByteArray &content)
{
    XmlDocument document;
    std::optional<XmlLoadError> error = loadXmlDocument(content, document);
    return error && error->limit ? error : std::nullopt;
}

TEST_P(XmlLimits, PassOrFailWithMessage)
{
    const LimitCase &c = GetParam();
    const std::optional<XmlLoadError> error = limitPassed(c.document);
    EXPECT_EQ(error ? error->message.toStdString() : std::string(), std::string(c.message)) << c.name;
    if (*c.message && error) {
        EXPECT_GT(error->place.line, 0) << c.name;
    }
}

const char *const tooDeep = "elements nested deeper than 256 levels";
const char *const tooCrowded = "more than 256 attributes on an element";
const char *const tooLarge = "more than 20000 nodes in the document";

INSTANTIATE_TEST_SUITE_P(
    Limits, XmlLimits,
    ::testing::Values(
        LimitCase{"depth at the limit", nestedDocument(MaxXmlDepth), ""},
        LimitCase{"depth past the limit", nestedDocument(MaxXmlDepth + 1), tooDeep},
        LimitCase{"depth far past the limit, never closed", "<gatt>" + QByteArray("<a>").repeated(100000), tooDeep},
        LimitCase{"attributes at the limit", crowdedDocument(MaxXmlAttributes), ""},
        LimitCase{"attributes past the limit", crowdedDocument(MaxXmlAttributes + 1), tooCrowded},
        LimitCase{"attributes past the limit in UTF-16LE",
                  utf16(crowdedDocument(MaxXmlAttributes + 1), QStringConverter::Utf16LE), tooCrowded},
        LimitCase{"attributes past the limit in UTF-16BE",
                  utf16(crowdedDocument(MaxXmlAttributes + 1), QStringConverter::Utf16BE), tooCrowded},
        LimitCase{"attributes past the limit in UTF-32LE",
                  utf16(crowdedDocument(MaxXmlAttributes + 1), QStringConverter::Utf32LE), tooCrowded},
        LimitCase{"attributes at the limit in UTF-16LE",
                  utf16(crowdedDocument(MaxXmlAttributes), QStringConverter::Utf16LE), ""},
        LimitCase{"equals signs in a value, a comment and CDATA are not attributes",
                  "<gatt a=\"" + QByteArray(1000, '=') + "\"><!--" + QByteArray(1000, '=') + "--><![CDATA["
                      + QByteArray(1000, '=') + "]]><?pi " + QByteArray(1000, '=') + "?></gatt>",
                  ""},
        LimitCase{"nodes at the limit", largeDocument(MaxXmlNodes), ""},
        LimitCase{"nodes past the limit", largeDocument(MaxXmlNodes + 1), tooLarge},
        LimitCase{"comments count as nodes", "<gatt>" + QByteArray("<!---->").repeated(MaxXmlNodes) + "</gatt>",
                  tooLarge},
        LimitCase{"texts with entity references are one node each",
                  "<gatt>" + QByteArray("<a>&amp;&lt;x&#65;</a>").repeated((MaxXmlNodes - 1) / 2) + "</gatt>", ""},
        LimitCase{"elements that an entity of the document type adds count",
                  "<!DOCTYPE gatt [<!ENTITY e \"" + QByteArray("<a>").repeated(MaxXmlDepth) + QByteArray("</a>").repeated(MaxXmlDepth)
                      + "\">]><gatt>&e;</gatt>",
                  tooDeep},
        // A document type: its size is bounded, and every entity referred to
        // must be defined in the document.
        LimitCase{"a document type at its size limit",
                  "<!DOCTYPE gatt [" + QByteArray(MaxXmlDoctypeLength - 18, ' ') + "]><gatt/>", ""},
        LimitCase{"a document type past its size limit",
                  "<!DOCTYPE gatt [" + QByteArray(MaxXmlDoctypeLength - 17, ' ') + "]><gatt/>",
                  "a document type declaration longer than 16384 characters"},
        LimitCase{"attribute list declarations count in the size",
                  "<!DOCTYPE gatt [" + QByteArray("<!ATTLIST gatt a CDATA #IMPLIED>").repeated(1000) + "]><gatt/>",
                  "a document type declaration longer than 16384 characters"},
        LimitCase{"entities defined in the document, and character references",
                  "<!DOCTYPE gatt [<!ENTITY x \"X&y;\"><!ENTITY y 'Y'><!-- &z; -->]>"
                  "<gatt a='&x;&#65;&lt;'>&y;&amp;&#x41;</gatt>",
                  ""},
        LimitCase{"an undeclared entity in text", "<!DOCTYPE gatt []><gatt><value>A&x;B</value></gatt>",
                  "reference to the entity 'x', which the document does not define"},
        LimitCase{"an undeclared entity in an attribute", "<!DOCTYPE gatt []><gatt><s uuid='&u;'/></gatt>",
                  "reference to the entity 'u', which the document does not define"},
        LimitCase{"an external entity", "<!DOCTYPE gatt [<!ENTITY x SYSTEM 'x.txt'>]><gatt>&x;</gatt>",
                  "reference to the entity 'x', which the document does not define"},
        LimitCase{"an undeclared entity in the text of a declared one",
                  "<!DOCTYPE gatt [<!ENTITY x 'a&q;b'>]><gatt>&x;</gatt>",
                  "reference to the entity 'q', which the document does not define"},
        // What the entities of a document expand to, all together, is bounded:
        // a 4 KiB entity referred to 150,000 times took gigabytes.
        LimitCase{"entity references that expand past the limit",
                  "<!DOCTYPE gatt [<!ENTITY e \"" + QByteArray(4096, 'x') + "\">]><gatt>"
                      + QByteArray("&e;").repeated(150000) + "</gatt>",
                  "entity references that expand to more than 1048576 characters"},
        LimitCase{"entity references in attributes and nested entities count",
                  "<!DOCTYPE gatt [<!ENTITY e \"" + QByteArray(4000, 'x') + "\"><!ENTITY f \"&e;&e;&e;&e;\">]><gatt>"
                      + QByteArray("<a v='&f;'/>").repeated(70) + "</gatt>",
                  "entity references that expand to more than 1048576 characters"},
        LimitCase{"entity references within the limit",
                  "<!DOCTYPE gatt [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]><gatt>"
                      + QByteArray("&e;").repeated(200) + "</gatt>",
                  ""},
        // A declared encoding hides nothing: the limits hold on what the reader
        // decodes, in an encoding where '<' is another byte too.
        LimitCase{"an external entity in a document in IBM037",
                  ebcdic("<!DOCTYPE gatt [<!ENTITY x SYSTEM 'x.txt'>]><gatt>&x;</gatt>"),
                  "reference to the entity 'x', which the document does not define"},
        LimitCase{"a long document type in a document in IBM037",
                  ebcdic("<!DOCTYPE gatt [" + QByteArray("<!ATTLIST gatt a CDATA #IMPLIED>").repeated(1000) + "]><gatt/>"),
                  "a document type declaration longer than 16384 characters"},
        LimitCase{"deep nesting in a document in IBM037", ebcdic(nestedDocument(MaxXmlDepth + 1)), tooDeep},
        LimitCase{"attributes past the limit in a document in IBM037", ebcdic(crowdedDocument(MaxXmlAttributes + 1)),
                  tooCrowded},
        LimitCase{"a document in IBM037 within the limits", ebcdic(crowdedDocument(3)), ""},
        // Errors of the markup itself are the reader's to report.
        LimitCase{"a document that is not well formed", "<gatt><a></gatt>", ""},
        LimitCase{"a document that breaks before its depth passes the limit",
                  "<gatt></a>" + QByteArray("<a>").repeated(MaxXmlDepth + 1), ""},
        LimitCase{"an empty document", "", ""}));

// The same document in each encoding the loader reads: UTF-8, with and
// without a processing instruction whose target begins with "xml" and that
// names an encoding (it is no declaration), UTF-16 and UTF-32 in both byte
// orders with their byte order marks, and IBM037 by its declaration. The
// limits hold on what the reader reads in every one: a look-ahead that
// decoded otherwise saw nothing of a 900 KB document that took 35 s.
std::vector<LimitCase> inEveryEncoding(const std::string &name, const QByteArray &utf8, const char *message)
{
    const QByteArray stylesheet = "<?xml-stylesheet encoding=\"UTF-16\"?>";
    return {
        {name + " in UTF-8", utf8, message},
        {name + " in UTF-8 after an xml-stylesheet instruction", stylesheet + utf8, message},
        {name + " in UTF-16LE", utf16(utf8, QStringConverter::Utf16LE), message},
        {name + " in UTF-16BE", utf16(utf8, QStringConverter::Utf16BE), message},
        {name + " in UTF-32LE", utf16(utf8, QStringConverter::Utf32LE), message},
        {name + " in UTF-32BE", utf16(utf8, QStringConverter::Utf32BE), message},
        {name + " in UTF-32LE after an xml-stylesheet instruction", utf16(stylesheet + utf8, QStringConverter::Utf32LE),
         message},
        {name + " in IBM037", ebcdic(utf8), message},
    };
}

std::vector<LimitCase> hostileInEveryEncoding()
{
    const QByteArray entity = "<!DOCTYPE gatt [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>";
    const struct {
        const char *name;
        QByteArray document;
        const char *message;
    } documents[] = {
        {"entity references that expand past the limit", entity + "<gatt>" + QByteArray("&e;").repeated(300) + "</gatt>",
         "entity references that expand to more than 1048576 characters"},
        {"entity references within the limit", entity + "<gatt>" + QByteArray("&e;").repeated(200) + "</gatt>", ""},
        {"attributes past the limit", crowdedDocument(MaxXmlAttributes + 1), tooCrowded},
        {"an undefined external entity", "<!DOCTYPE gatt [<!ENTITY x SYSTEM 'x.txt'>]><gatt><v>A&x;B</v></gatt>",
         "reference to the entity 'x', which the document does not define"},
        // A quote in a processing instruction of the document type opens no
        // literal: what follows the document type is looked at.
        {"an undefined entity after a quote in a processing instruction of the document type",
         "<!DOCTYPE gatt [<?pi \" ?>]><gatt><s uuid=\"&u;\"/></gatt>",
         "reference to the entity 'u', which the document does not define"},
    };
    std::vector<LimitCase> cases;
    for (const auto &d : documents) {
        for (LimitCase &c : inEveryEncoding(d.name, d.document, d.message))
            cases.push_back(std::move(c));
    }
    // A byte order mark wins over a declaration that names another encoding:
    // the limits and the reader read the document in the mark's.
    for (const auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf32BE}) {
        cases.push_back({std::string("a byte order mark and a declaration of ISO-8859-1, ")
                             + (encoding == QStringConverter::Utf16LE ? "UTF-16LE" : "UTF-32BE"),
                         utf16("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                               "<!DOCTYPE gatt [<!ENTITY x SYSTEM 'x.txt'>]><gatt>&x;</gatt>",
                               encoding),
                         "reference to the entity 'x', which the document does not define"});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryEncoding, XmlLimits, ::testing::ValuesIn(hostileInEveryEncoding()));

TEST(XmlLimitsPosition, TheLineAndColumnOfTheCrowdedElement)
{
    const std::optional<XmlLoadError> error = limitPassed(crowdedDocument(MaxXmlAttributes + 1));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->place.line, 2);
    EXPECT_EQ(error->place.column, 1);
}

TEST(XmlLimitsPosition, TheLineAndColumnOfTheReference)
{
    const std::optional<XmlLoadError> error = limitPassed("<!DOCTYPE gatt []>\n<gatt>\n  <v>A&x;</v></gatt>");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->place.line, 3);
    EXPECT_EQ(error->place.column, 7);
}

// Lines end as the reader ends them (a carriage return alone too), and
// columns count UTF-16 units, whatever the encoding.
TEST(XmlLimitsPosition, LinesAndColumnsAsTheReaderCountsThem)
{
    const struct {
        const char *name;
        QByteArray document;
        int line, column;
    } cases[] = {
        {"carriage returns", "<gatt>\r<a/>\r" + crowdedDocument(MaxXmlAttributes + 1).mid(7), 3, 1},
        {"characters before on the line", "<gatt>\n<b t=\"\xC3\xA9\xF0\x9D\x84\x9E\"/>"
                                           + crowdedDocument(MaxXmlAttributes + 1).mid(7), 2, 13},
        {"UTF-16", utf16(crowdedDocument(MaxXmlAttributes + 1), QStringConverter::Utf16LE), 2, 1},
    };
    for (const auto &c : cases) {
        const std::optional<XmlLoadError> error = limitPassed(c.document);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->place.line, c.line) << c.name;
        EXPECT_EQ(error->place.column, c.column) << c.name;
    }
}

// A character that cannot be decoded is reported where it stands, however
// far into the document (it was reported at the start of its 64 KiB piece),
// once the reader has read everything before it: a mistake before it is
// reported first. A character that the end of the document cuts short is
// one too, and so is a surrogate that is half of no pair, which the UTF-16
// and UTF-32 decoders let through and the reader would take for a '?'.
TEST(XmlLimitsPosition, CharactersThatCannotBeDecoded)
{
    const char *const encoded = "Encountered incorrectly encoded content.";
    const QByteArray lines = "<gatt>\n" + QByteArray("<!-- a line -->\n").repeated(4998);
    const QByteArray blanks(70000, ' ');
    const struct {
        const char *name;
        QByteArray document;
        const char *message; // empty: the document loads
        int line, column;
    } cases[] = {
        {"on line 5,000, in an attribute value", lines + "<a v=\"ab\xFF\"/></gatt>", encoded, 5000, 9},
        {"on line 5,000, in a text", lines + "<a>\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9Ex\xC0\x80</a></gatt>", encoded, 5000, 9},
        {"a surrogate", "<gatt>\n  <a>\xED\xA0\x80</a></gatt>", encoded, 2, 6},
        {"past U+10FFFF", "<gatt>\r\n\xF4\x90\x80\x80</gatt>", encoded, 2, 1},
        {"far along the first line", "<gatt>" + blanks + "\xFF</gatt>", encoded, 1, 70007},
        {"after the root element, past a piece", "<gatt/>" + blanks + "\xFF", encoded, 1, 70008},
        {"in a document declared in US-ASCII",
         "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n<gatt>\n" + blanks + "ab\x80</gatt>", encoded, 3, 70003},
        {"after a mistake of the markup", "<gatt></a>\xFF", "Opening and ending tag mismatch.", 1, 10},
        {"cut short by the end of the document", "<gatt/>\xC3", encoded, 1, 8},
        {"a lone high surrogate in UTF-16LE",
         QByteArray("\xFF\xFE") + utf16le("<gatt>\n<a>ab") + QByteArray("\x00\xD8", 2) + utf16le("c</a></gatt>"),
         encoded, 2, 6},
        {"a lone low surrogate in UTF-16BE",
         QByteArray("\xFE\xFF") + utf16be("<gatt><a>") + QByteArray("\xDC\x00", 2) + utf16be("</a></gatt>"), encoded,
         1, 10},
        {"a value past U+10FFFF in UTF-32LE",
         QByteArray("\xFF\xFE\0\0", 4) + utf32le("<gatt><a>x") + QByteArray("\xFF\xFF\xFF\xFF", 4) + utf32le("</a></gatt>"),
         encoded, 1, 11},
        {"a surrogate's value in UTF-32LE",
         QByteArray("\xFF\xFE\0\0", 4) + utf32le("<gatt><a>") + QByteArray("\x00\xD8\0\0", 4) + utf32le("</a></gatt>"),
         encoded, 1, 10},
        {"an odd last byte in UTF-16LE", QByteArray("\xFF\xFE") + utf16le("<gatt/>") + "x", encoded, 1, 8},
        // Past the root element, what follows a piece's end is read too.
        {"extra content past a piece", "<gatt/>" + blanks + "<x/>", "Extra content at end of document.", 1, 70011},
    };
    for (const auto &c : cases) {
        XmlDocument document;
        const std::optional<XmlLoadError> error = loadXmlDocument(c.document, document);
        if (!*c.message) {
            EXPECT_FALSE(error) << c.name;
            continue;
        }
        ASSERT_TRUE(error) << c.name;
        EXPECT_FALSE(error->limit) << c.name;
        EXPECT_EQ(error->message.toStdString(), c.message) << c.name;
        EXPECT_EQ(error->place.line, c.line) << c.name;
        EXPECT_EQ(error->place.column, c.column) << c.name;
        EXPECT_TRUE(document.documentElement().isNull()) << c.name;
    }
}

// The validator of UTF-8 agrees with the reader's decoder on every sequence
// of two bytes, on every sequence of three and four bytes whose bytes lie at
// the edges of the ranges that decide (overlong forms, surrogates, past
// U+10FFFF), and on the rows below: where it finds the first character that
// cannot be decoded, the decoder decodes all before it and refuses it.
TEST(XmlUtf8, TheValidatorAgreesWithTheDecoder)
{
    // Decoded in one call without state, as the loader decodes a document
    // whole: a character cut short by the end is refused.
    const auto agree = [](const QByteArray &bytes) {
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        const qsizetype invalid = firstInvalidUtf8(bytes);
        if (!decoder.hasError())
            return invalid == bytes.size();
        if (invalid >= bytes.size())
            return false;
        QStringDecoder before(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString head = before.decode(QByteArrayView(bytes).first(invalid));
        return !before.hasError() && head.size() < text.size() && text.startsWith(head)
               && text.at(head.size()) == QChar(QChar::ReplacementCharacter);
    };
    const struct {
        const char *name;
        QByteArray bytes;
        qsizetype invalid; // the size: none
    } rows[] = {
        {"ASCII", "ab<c>", 5},
        {"the largest of two bytes, three and four", "\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", 9},
        {"a non-character is decoded", "\xEF\xBF\xBEz", 4},
        {"an overlong form of two bytes", "a\xC0\x80", 1},
        {"an overlong form of three bytes", "ab\xE0\x9F\xBF", 2},
        {"an overlong form of four bytes", "\xF0\x8F\xBF\xBF", 0},
        {"a surrogate", "\xC3\xA9\xED\xA0\x80", 2},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"a lead byte past F4", "\xF5\x80\x80\x80", 0},
        {"a continuation byte alone", "abcdefgh\x80", 8},
        {"a sequence broken by ASCII", "abcdefghij\xE2\x82z", 10},
        {"a sequence cut short by the end", "abc\xF0\x9D\x84", 3},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(firstInvalidUtf8(row.bytes), row.invalid) << row.name;
        EXPECT_TRUE(agree(row.bytes)) << row.name;
        EXPECT_TRUE(agree(row.bytes + (row.invalid < row.bytes.size() ? "z" : ""))) << row.name;
    }
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const QByteArray bytes = "xy" + QByteArray(1, char(a)) + QByteArray(1, char(b)) + "z";
            ASSERT_TRUE(agree(bytes)) << std::hex << a << ' ' << b;
        }
    }
    const uchar edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (int lead = 0xE0; lead <= 0xF7; ++lead) {
        for (uchar b : edges) {
            for (uchar c : edges) {
                for (uchar d : edges) {
                    const QByteArray bytes = QByteArray(1, char(lead)) + char(b) + char(c) + char(d) + "z";
                    ASSERT_TRUE(agree(bytes)) << std::hex << lead << ' ' << int(b) << ' ' << int(c) << ' ' << int(d);
                }
            }
        }
    }
}

// A document in an encoding with a byte order mark, or a first '<' that
// tells it, is read in that encoding: a declaration naming another one
// decides nothing, and a processing instruction whose target merely begins
// with "xml" is no declaration. The values come out as written, characters
// of two, three and four bytes (two UTF-16 units) falling across the pieces
// the reader is given.
TEST(XmlTree, TheEncodingOfTheDocument)
{
    const QString value = QStringLiteral("\u00E9\u20AC\U0001D11E").repeated(30000);
    const QByteArray body = "<gatt><v>" + value.toUtf8() + "</v></gatt>";
    const QByteArray latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    const auto bare = [](const QByteArray &utf8, QStringConverter::Encoding encoding) {
        return QByteArray(QStringEncoder(encoding).encode(QString::fromUtf8(utf8)));
    };
    const struct {
        const char *name;
        QByteArray document;
    } cases[] = {
        {"UTF-8", body},
        {"UTF-8 with a mark and a declaration of ISO-8859-1", "\xEF\xBB\xBF" + latin1 + body},
        {"UTF-8 after an xml-stylesheet instruction naming UTF-16", "<?xml-stylesheet encoding=\"UTF-16\"?>" + body},
        {"UTF-16LE with a mark and a declaration of ISO-8859-1", utf16(latin1 + body, QStringConverter::Utf16LE)},
        {"UTF-16BE with a mark and a declaration of UTF-8", utf16("<?xml version='1.0' encoding='UTF-8'?>" + body, QStringConverter::Utf16BE)},
        {"UTF-32LE with a mark", utf16(body, QStringConverter::Utf32LE)},
        {"UTF-32BE with a mark and a declaration of UTF-16", utf16("<?xml version='1.0' encoding='UTF-16'?>" + body, QStringConverter::Utf32BE)},
        {"UTF-16BE without a mark, declared UTF-16", bare("<?xml version='1.0' encoding='UTF-16'?>" + body, QStringConverter::Utf16BE)},
        {"UTF-16LE without a mark", bare(body, QStringConverter::Utf16LE)},
        {"UTF-32BE without a mark", bare(body, QStringConverter::Utf32BE)},
        {"ISO-8859-15 by its declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>\n<gatt><v>\xE9\xA4</v></gatt>"},
    };
    for (const auto &c : cases) {
        XmlDocument document;
        const std::optional<XmlLoadError> error = loadXmlDocument(c.document, document);
        ASSERT_FALSE(error) << c.name << ": " << error->message.toStdString();
        const XmlElement v = document.documentElement().firstChildElement();
        const QString expected = QByteArray(c.name).startsWith("ISO-8859-15") ? QStringLiteral("\u00E9\u20AC") : value;
        EXPECT_EQ(v.text(), expected) << c.name;
        EXPECT_EQ(v.place().line, QByteArray(c.name).startsWith("ISO-8859-15") ? 2 : 1) << c.name;
    }
}

// Any document of less than a megabyte is read or refused within a second:
// a megabyte of attribute list declarations took the XML reader 21 s, an
// entity referred to 150,000 times ran out of memory, 20,000 attributes on
// one element took the document model 20 s.
TEST(XmlLimitsTime, HostileDocumentsAreRefusedAtOnce)
{
    QByteArray attributes = "<gatt";
    for (int i = 0; i < 20000; ++i)
        attributes += " a" + QByteArray::number(i) + "=''";
    const QByteArray documents[] = {
        "<!DOCTYPE gatt [" + QByteArray("<!ATTLIST gatt a CDATA #IMPLIED>").repeated(30000) + "]><gatt/>",
        "<!DOCTYPE gatt [<!ENTITY e \"" + QByteArray(4096, 'x') + "\">]><gatt>" + QByteArray("&e;").repeated(150000)
            + "</gatt>",
        attributes + "/>",
        ebcdic(nestedDocument(30000)),
        // Documents that a look-ahead decoding otherwise than the reader let
        // through: 35 s and 4.7 GB, 15 s.
        "<?xml-stylesheet encoding=\"UTF-16\"?><!DOCTYPE gatt [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]><gatt>"
            + QByteArray("&e;").repeated(300000) + "</gatt>",
        utf16("<!DOCTYPE gatt [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]><gatt>" + QByteArray("&e;").repeated(70000)
                  + "</gatt>",
              QStringConverter::Utf32LE),
        "<?xml-stylesheet encoding=\"UTF-16\"?>" + attributes + "/>",
    };
    for (const QByteArray &document : documents) {
        ASSERT_LT(document.size(), 1 << 20);
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(limitPassed(document)) << document.left(60).constData();
        EXPECT_LT(timer.elapsed(), 1000) << document.left(60).constData();
    }
}

// The tree: elements with their attributes in document order, texts and
// CDATA sections, comments; texts of white space alone dropped; the place of
// each node where it begins.
TEST(XmlTree, ElementsTextsAndPlaces)
{
    XmlDocument document;
    ASSERT_FALSE(loadXmlDocument("<gatt>\n  <service uuid=\"180F\" id='b'>\n    <!-- c -->x &amp; <![CDATA[<y>]]>\n"
                                 "  </service>\r  <raw\n    a=\"1\"/>\n</gatt>\n",
                                 document));
    const XmlElement root = document.documentElement();
    EXPECT_EQ(root.tagName(), QStringLiteral("gatt"));
    const XmlElement service = root.firstChildElement();
    EXPECT_EQ(service.tagName(), QStringLiteral("service"));
    ASSERT_EQ(service.attributes().size(), 2);
    EXPECT_EQ(service.attributes().at(0).name, QStringLiteral("uuid"));
    EXPECT_EQ(service.attribute(QStringLiteral("id")), QStringLiteral("b"));
    EXPECT_FALSE(service.hasAttribute(QStringLiteral("type")));
    EXPECT_EQ(service.text(), QStringLiteral("x & <y>"));
    EXPECT_EQ(service.place().line, 2);
    EXPECT_EQ(service.place().column, 3);
    XmlNode comment = service.firstChild();
    ASSERT_TRUE(comment.isComment());
    EXPECT_EQ(comment.place().line, 3);
    EXPECT_EQ(comment.place().column, 5);
    const XmlNode text = comment.nextSibling();
    ASSERT_TRUE(text.isText());
    EXPECT_EQ(text.nodeValue(), QStringLiteral("x & "));
    EXPECT_EQ(text.place().column, 15);
    const XmlNode section = text.nextSibling();
    EXPECT_TRUE(section.isCDATASection());
    EXPECT_TRUE(section.nextSibling().isNull());
    const XmlElement raw = service.nextSiblingElement();
    EXPECT_EQ(raw.tagName(), QStringLiteral("raw"));
    EXPECT_EQ(raw.place().line, 5);
    EXPECT_EQ(raw.place().column, 3);
    EXPECT_EQ(raw.parentNode(), root);
    EXPECT_EQ(root.elementsByTagName(QStringLiteral("raw")).size(), 1);
}

// Where each <m/> begins, against where the reader stood past it, on lines
// of every kind: long runs of ASCII, tabs, line ends of each kind (one
// falling across eight bytes), characters of two, three and four bytes
// (the last two UTF-16 units), a byte order mark, and markers at every
// offset of a line.
TEST(XmlTree, PlacesAgreeWithTheReader)
{
    const QByteArray sixteen = "abcdefghijklmnop";
    QByteArray offsets = "<r>\n";
    for (int n = 0; n < 20; ++n)
        offsets += QByteArray(n, 'x') + "<m/>\n";
    const struct {
        const char *name;
        QByteArray document;
        int markers;
    } cases[] = {
        {"a marker at every offset of a line", offsets + "</r>", 20},
        {"long lines", "<r>" + sixteen.repeated(20) + "<m/>" + sixteen + "<m/>\n" + sixteen.repeated(7) + "<m/></r>", 3},
        {"tabs and control-free blanks", "<r>\t\t\t\t\t\t\t\t\t<m/>\n\t \t<m/></r>", 2},
        {"carriage returns alone", "<r>\rabcdefghijk\r<m/>\r\r" + sixteen + "<m/></r>", 2},
        {"carriage returns alone within a text and a tag",
         "<r>abcdefgh\rijklmnopqrst\ruvwxyz0123<m/><a\rb='12345678'\rc='2'\r/><m/></r>", 2},
        {"carriage returns and line feeds", "<r>\r\nabcdefghij\r\n<m/>\r\n" + sixteen + "<m/></r>", 2},
        {"a line end across eight bytes", "<r>abcd\r\nefghijklmn<m/>abcdefghijkl\r\n<m/></r>", 2},
        {"two-byte characters", "<r>" + QByteArray("\xC3\xA9").repeated(13) + "<m/>" + sixteen
                                     + "\xC3\xA9<m/></r>", 2},
        {"three-byte characters", "<r>" + QByteArray("\xE2\x82\xAC").repeated(11) + "a<m/>\n"
                                       + QByteArray("\xE2\x82\xAC").repeated(3) + "<m/></r>", 2},
        {"four-byte characters", "<r>" + QByteArray("\xF0\x9D\x84\x9E").repeated(9) + "<m/>ab"
                                      + QByteArray("\xF0\x9D\x84\x9E") + "cdefghij<m/></r>", 2},
        {"in attribute values", "<r>\n<a v=\"" + QByteArray("\xC3\xA9\xF0\x9D\x84\x9E").repeated(5)
                                     + "\" w='>'/><m/><a v='\r\n\t'/><m/></r>", 2},
        {"a byte order mark", "\xEF\xBB\xBF<r>" + sixteen + "<m/>\n<m/></r>", 2},
        {"a byte order mark and a declaration", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<r>\xC3\xA9<m/></r>", 1},
    };
    for (const auto &c : cases) {
        XmlDocument document;
        ASSERT_FALSE(loadXmlDocument(c.document, document)) << c.name;
        const QVector<XmlElement> markers = document.documentElement().elementsByTagName(QStringLiteral("m"));
        ASSERT_EQ(markers.size(), c.markers) << c.name;
        for (const XmlElement &marker : markers) {
            // The reader stands past the four characters of "<m/>".
            EXPECT_EQ(marker.place().line, marker.lineNumber()) << c.name;
            EXPECT_EQ(marker.place().column, marker.columnNumber() - 3) << c.name;
        }
    }
}

// Names and short values are kept shared while a document loads: each
// element still gets its own, however many distinct ones the document has,
// and names alike in length or first letter stay apart.
TEST(XmlTree, EveryAttributeKeepsItsNameAndValue)
{
    QByteArray content = "<gatt>";
    for (int i = 0; i < 3000; ++i)
        content += "<e" + QByteArray::number(i % 700) + " v=\"" + QByteArray::number(i) + "\" w" + QByteArray::number(i)
                   + "=\"\" ab=\"x" + QByteArray::number(i % 5) + "\" ac='y'/>";
    content += "</gatt>";
    XmlDocument document;
    ASSERT_FALSE(loadXmlDocument(content, document));
    int i = 0;
    for (XmlElement e = document.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement(), ++i) {
        ASSERT_EQ(e.tagName(), QStringLiteral("e%1").arg(i % 700));
        ASSERT_EQ(e.attribute(QStringLiteral("v")), QString::number(i));
        const std::optional<QString> empty = e.attributeValue(QStringLiteral("w%1").arg(i));
        ASSERT_TRUE(empty && empty->isEmpty()) << i;
        ASSERT_EQ(e.attribute(QStringLiteral("ab")), QStringLiteral("x%1").arg(i % 5));
        ASSERT_EQ(e.attribute(QStringLiteral("ac")), QStringLiteral("y"));
        ASSERT_FALSE(e.hasAttribute(QStringLiteral("a")));
        ASSERT_FALSE(e.hasAttribute(QStringLiteral("ad")));
        ASSERT_FALSE(e.hasAttribute(QStringLiteral("w")));
        ASSERT_EQ(e.attributes().at(1).name, QStringLiteral("w%1").arg(i));
    }
    EXPECT_EQ(i, 3000);
}

// A document the reader refuses: its message and place, as the reader gives
// them, the text of its diagnostic, and an empty tree. An empty encoding
// name heads the reader's message with a blank; the diagnostic quotes it.
TEST(XmlTree, TheReadersMistakes)
{
    const struct {
        QByteArray content;
        const char *message;
        int line, column;
        const char *diagnostic = nullptr; // null: the message
    } cases[] = {
        {"<gatt><a></gatt>", "Opening and ending tag mismatch.", 1, 16},
        {"<gatt>", "Premature end of document.", 1, 6},
        {"", "Premature end of document.", 1, 0},
        {"<gatt/><!DOCTYPE gatt>", "Unexpected token", 1, 22},
        {"<gatt>&x;</gatt>", "Entity 'x' not declared.", 1, 9},
        {"<?xml version=\"1.0\" encoding=\"\"?><gatt/>", " is an invalid encoding name.", 1, 33,
         "'' is an invalid encoding name."},
        {"<?xml version=\"1.0\" encoding=\"x\"?><gatt/>", "Encoding x is unsupported", 1, 34},
        // A character reference in the encoding's name, which XML does not
        // allow there and the reader expands: refused at the declaration,
        // whatever follows it (an entity bomb, a crowded element), which
        // the reader is never given.
        {"<?xml version=\"1.0\" encoding=\"UTF&#45;8\"?><!DOCTYPE gatt [<!ENTITY e \""
             + QByteArray(4096, 'x') + "\">]><gatt>" + QByteArray("&e;").repeated(1000) + "</gatt>",
         "UTF&#45;8 is an invalid encoding name.", 1, 42},
        {QByteArray("\xFF\xFE") + utf16le("<?xml version=\"1.0\" encoding=\"UTF&#45;16\"?><gatt a=\"1\"/>"),
         "UTF&#45;16 is an invalid encoding name.", 1, 43},
        {"<?xml version=\"1.0\" encoding=\"ISO&#x2D;8859&#x2D;1\"?>" + crowdedDocument(MaxXmlAttributes + 1),
         "ISO&#x2D;8859&#x2D;1 is an invalid encoding name.", 1, 53},
        // A declaration in ASCII cannot name UTF-16: what follows it is no
        // text at all.
        {"<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>" + utf16le("<gatt/>"), "Encountered incorrectly encoded content.",
         1, 42},
        // A second byte order mark is a character, where no text may stand.
        {QByteArray("\xFF\xFE\xFF\xFE") + utf16le("<gatt/>"), "Start tag expected.", 1, 1},
    };
    for (const auto &c : cases) {
        XmlDocument document;
        const std::optional<XmlLoadError> error = loadXmlDocument(c.content, document);
        ASSERT_TRUE(error) << c.content.left(80).constData();
        EXPECT_FALSE(error->limit) << c.content.constData();
        EXPECT_EQ(error->message.toStdString(), c.message) << c.content.constData();
        EXPECT_EQ(diagnosticText(*error).toStdString(), c.diagnostic ? c.diagnostic : c.message)
            << c.content.constData();
        EXPECT_EQ(error->place.line, c.line) << c.content.constData();
        EXPECT_EQ(error->place.column, c.column) << c.content.constData();
        EXPECT_TRUE(document.documentElement().isNull());
    }
}

} // namespace
