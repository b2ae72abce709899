// The limits on XML documents that both compilers check before building the
// DOM: each limit just met passes, just exceeded fails with its message, in
// the encodings the XML reader takes; markup that only looks like attributes
// is not counted.
#include "xmllimits.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStringEncoder>

namespace {

// Builds a chain of elements exactly depth levels deep. The root is the first level, so depth - 1
// elements go inside it: a depth of 3 gives <gatt><a><a></a></a></gatt>.
QByteArray nestedDocument(int depth)
{
    return "<gatt>" + QByteArray("<a>").repeated(depth - 1) + QByteArray("</a>").repeated(depth - 1) + "</gatt>";
}

// Puts all the attributes on one element, which starts the second line at its first column. The
// position test below relies on that line break after the root tag.
QByteArray crowdedDocument(int attributes)
{
    QByteArray element = "<a";
    // The number makes each name different (a0, a1 and so on). XML forbids a repeated attribute
    // name, so equal names would make the document malformed instead of merely crowded.
    for (int i = 0; i < attributes; ++i)
        element += " a" + QByteArray::number(i) + "=\"1\"";
    return "<gatt>\n" + element + "/>\n</gatt>";
}

// The root and elements of one attribute each: 1 + 2 * elements nodes.
QByteArray largeDocument(int nodes)
{
    // Each repeated element brings two nodes, itself and its attribute, so an odd remainder is
    // filled with one element that has no attribute. For 4 nodes: the root, one element with its
    // attribute, and one bare <a/>. For 5 nodes: the root and two elements with an attribute each.
    return "<gatt>" + QByteArray("<a b=\"\"/>").repeated((nodes - 1) / 2) + QByteArray((nodes - 1) % 2 ? "<a/>" : "")
           + "</gatt>";
}

// Re-encodes a UTF-8 document in the encoding passed in, which need not be UTF-16: one case below
// asks for UTF-32LE.
QByteArray utf16(const QByteArray &utf8, QStringConverter::Encoding encoding)
{
    // The byte order mark lets a reader recognise the encoding, as these documents have no XML
    // declaration to name it.
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(QString::fromUtf8(utf8));
}

struct LimitCase {
    const char *name;
    QByteArray document;
    // Must not be null, since the test builds a std::string from it and reads its first character.
    const char *message; // empty: within the limits
};

// Cases are named by their description, so that test names stay the same
// from run to run.
void PrintTo(const LimitCase &c, std::ostream *os)
{
    *os << c.name;
}

class XmlLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(XmlLimits, PassOrFailWithMessage)
{
    const LimitCase &c = GetParam();
    const XmlLimitError error = checkXmlLimits(c.document);
    // Compares the whole text, so a case also fails if the document is refused for a reason other
    // than the expected one.
    EXPECT_EQ(error.message.toStdString(), std::string(c.message)) << c.name;
    // A position is required just where an error is expected; for a document within the limits the
    // line is left unchecked.
    if (*c.message) {
        EXPECT_GT(error.line, 0) << c.name;
    }
}

// The numbers are written out in these messages, while the documents are sized from the constants,
// so a changed limit needs its message changed here too.
const char *const tooDeep = "elements nested deeper than 256 levels";
const char *const tooCrowded = "more than 256 attributes on an element";
const char *const tooLarge = "more than 20000 nodes in the document";

// Sizes follow from the markup around the filler. "<!DOCTYPE gatt [" and "]>" take 16 + 2
// characters, so MaxXmlDoctypeLength - 18 spaces meet the limit exactly and one more space exceeds
// it. In the entity case the root adds a level to the MaxXmlDepth levels of the entity's text. In
// the comments case the root is the one node too many. GoogleTest numbers the cases by position,
// so inserting one renumbers those after it.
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
        // Errors of the markup itself are the DOM parser's to report.
        LimitCase{"a document that is not well formed", "<gatt><a></gatt>", ""},
        LimitCase{"a document that breaks before its depth passes the limit",
                  "<gatt></a>" + QByteArray("<a>").repeated(MaxXmlDepth + 1), ""},
        LimitCase{"an empty document", "", ""}));

TEST(XmlLimitsPosition, TheLineAndColumnOfTheCrowdedElement)
{
    // The reported position is the start of the element's tag, not the attribute that goes over
    // the limit.
    const XmlLimitError error = checkXmlLimits(crowdedDocument(MaxXmlAttributes + 1));
    EXPECT_EQ(error.line, 2);
    EXPECT_EQ(error.column, 1);
}

TEST(XmlLimitsPosition, TheLineAndColumnOfTheReference)
{
    const XmlLimitError error = checkXmlLimits("<!DOCTYPE gatt []>\n<gatt>\n  <v>A&x;</v></gatt>");
    EXPECT_EQ(error.line, 3);
    // Columns count from 1: two spaces, the three characters of <v> and the letter A fill columns
    // 1 to 6, so the ampersand is at 7.
    EXPECT_EQ(error.column, 7);
}

// Any document of less than a megabyte is read or refused within a second:
// a megabyte of attribute list declarations took the XML reader 21 s.
TEST(XmlLimitsTime, ALargeDocumentTypeIsRefusedAtOnce)
{
    // Each declaration is 32 characters, so 30000 of them make 960000 bytes, well past the
    // document type limit yet below the megabyte asserted next.
    const QByteArray document = "<!DOCTYPE gatt [" + QByteArray("<!ATTLIST gatt a CDATA #IMPLIED>").repeated(30000)
                                + "]><gatt/>";
    ASSERT_LT(document.size(), 1 << 20);
    QElapsedTimer timer;
    // Started after the document is built, so that just the check is timed, in milliseconds.
    timer.start();
    EXPECT_FALSE(checkXmlLimits(document).message.isEmpty());
    EXPECT_LT(timer.elapsed(), 1000);
}

} // namespace
