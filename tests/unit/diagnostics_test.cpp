// The diagnostics both compilers share: where an element's start tag stands,
// the line format and its order, and the warnings of tracked reading.
#include "diagnostics.h"
#include "reading.h"

#include "xmldocument.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string text(const QByteArray &bytes)
{
    return bytes.toStdString();
}

// The element of a name, first in document order.
XmlElement elementNamed(const XmlDocument &document, const char *name)
{
    const XmlElement root = document.documentElement();
    return root.tagName() == QLatin1String(name) ? root : root.elementsByTagName(QLatin1String(name)).value(0);
}

XmlDocument parsed(const QByteArray &xml)
{
    XmlDocument document;
    EXPECT_FALSE(loadXmlDocument(xml, document)) << xml.constData();
    return document;
}

// The XML reader places an element past its start tag; the diagnostics
// place it at the tag's '<'.
TEST(Places, StartTagOfEachElement)
{
    struct Case {
        QByteArray xml;
        const char *element;
        int line;
        int column;
    };
    const Case cases[] = {
        {"<gatt>\n  <service uuid='180F'/>\n</gatt>", "service", 2, 3},
        {"<gatt><a/><b x='1'>text</b></gatt>", "b", 1, 11},
        // A tag over several lines, with a '>' inside an attribute value.
        {"<gatt>\n  <service\n     uuid='18>0F'\n     id='x'>\n  </service>\n</gatt>", "service", 2, 3},
        // Characters of two bytes before the tag count once.
        {"<gatt><v>\xc3\xa9\xc3\xa9</v><w/></gatt>", "w", 1, 16},
        {"<gatt>\n<!-- <fake> -->\n\t<c/></gatt>", "c", 3, 2},
        {"<gatt/>", "gatt", 1, 1},
        // Lines that end in a carriage return, with or without a line feed.
        {"<gatt>\r\n  <a/>\r\n    <b/>\r\n</gatt>\r\n", "b", 3, 5},
        {"<gatt>\r  <a/>\r    <b/>\r</gatt>\r", "b", 3, 5},
    };
    for (const Case &c : cases) {
        const XmlDocument document = parsed(c.xml);
        const XmlElement element = elementNamed(document, c.element);
        ASSERT_FALSE(element.isNull()) << c.xml.constData();
        const Diagnostic diagnostic = diagnosticAt(Severity::Warning, QStringLiteral("f"), element, QString());
        EXPECT_EQ(diagnostic.place.line, c.line) << c.xml.constData();
        EXPECT_EQ(diagnostic.place.column, c.column) << c.xml.constData();
    }
}

TEST(DiagnosticLines, FormatAndOrder)
{
    const QByteArray xml = "<gatt>\n  <service notfy='true'/>\n  <x/>\n</gatt>";
    const XmlDocument document = parsed(xml);
    Diagnostic error = errorDiagnostic(Error{"Unknown thing\n\n", Error::StandardOutput, {}, 0, 0, {}, {}, {}},
                                       QStringLiteral("gatt.xml"));
    const QVector<Diagnostic> diagnostics = {
        diagnosticAt(Severity::Warning, QStringLiteral("gatt.xml"), elementNamed(document, "x"), QStringLiteral("second")),
        diagnosticAt(Severity::Warning, QStringLiteral("cfg.bin"), XmlNode(), QStringLiteral("a whole file")),
        diagnosticAt(Severity::Note, QStringLiteral("gatt.xml"), elementNamed(document, "service"), QStringLiteral("first")),
        error,
    };
    // The files in the order they first appear; within one, the whole file
    // first, then by place.
    EXPECT_EQ(text(diagnosticLines(diagnostics, false)),
              "gatt.xml: error: Unknown thing\n"
              "gatt.xml:2:3: note: first\n"
              "gatt.xml:3:3: warning: second\n"
              "cfg.bin: warning: a whole file\n");
    // Under strict a warning is an error; a note stays a note.
    EXPECT_EQ(text(diagnosticLines(diagnostics, true)),
              "gatt.xml: error: Unknown thing\n"
              "gatt.xml:2:3: note: first\n"
              "gatt.xml:3:3: error: second\n"
              "cfg.bin: error: a whole file\n");
    EXPECT_TRUE(hasWarning(diagnostics));
    EXPECT_FALSE(hasWarning({error}));

    // A reader's own place is printed as it stands, column 0 as 1; an
    // error's detail is its text.
    Error parse{"Parsing failed\n", Error::StandardOutput, {}, 1, 0, {}, QStringLiteral("Premature end of document."), {}};
    EXPECT_EQ(text(diagnosticLine(errorDiagnostic(parse, QStringLiteral("empty.xml")))),
              "empty.xml:1:1: error: Premature end of document.\n");
}

// A control character in a file name or a text would break the line: each
// is escaped, in one form, and nothing else is touched.
TEST(DiagnosticLines, ControlCharactersAreEscaped)
{
    struct Case {
        QString text;
        const char *shown;
    };
    const Case cases[] = {
        {QStringLiteral("a\nb"), "a\\nb"},
        {QStringLiteral("\tlead and trail\r"), "\\tlead and trail\\r"},
        {QString(QChar(0)) + QStringLiteral("x"), "\\x00x"},
        {QStringLiteral("\x01\x1f\x7f"), "\\x01\\x1f\\x7f"},
        // Neighbours of the control range, a backslash, and text beyond
        // ASCII stay as they are.
        {QStringLiteral(" ~\\n \u0080 \u00e9 \u2028"), " ~\\n \xc2\x80 \xc3\xa9 \xe2\x80\xa8"},
        {QString(), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(escapeControls(c.text).toStdString(), c.shown) << c.shown;

    // In a line: the file name and the text, each line one line.
    const QByteArray xml = "<gatt>\n  <service id='a&#10;b'/>\n</gatt>";
    const XmlDocument document = parsed(xml);
    const XmlElement service = elementNamed(document, "service");
    const QString id = service.attribute(QStringLiteral("id"));
    ASSERT_EQ(id, QStringLiteral("a\nb"));
    const QString file = QStringLiteral("in\tput.xml");
    const QVector<Diagnostic> diagnostics = {
        diagnosticAt(Severity::Warning, file, service, QStringLiteral("id '%1' is odd").arg(id)),
        diagnosticAt(Severity::Error, QStringLiteral("new\nline.bin"), XmlNode(), QStringLiteral("cannot open")),
    };
    EXPECT_EQ(text(diagnosticLines(diagnostics, false)),
              "in\\tput.xml:2:3: warning: id 'a\\nb' is odd\n"
              "new\\nline.bin: error: cannot open\n");
}

// What the reader took and what it did not: only what it did not is reported,
// an unread element alone, in document order.
TEST(Reading, WhatWasNotReadIsReported)
{
    const QByteArray xml = "<gatt xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:noNamespaceSchemaLocation='gatt.xsd'>\n"
                           "  <!-- a comment -->\n"
                           "  <service uuid='180F' advertize='true'>stray text\n"
                           "    <charateristic uuid='2A19'><properties read='true'/></charateristic>\n"
                           "    <value>kept</value>\n"
                           "  </service>\n"
                           "</gatt>";
    const XmlDocument document = parsed(xml);
    DocumentReading reading;
    reading.file = QStringLiteral("gatt.xml");
    const XmlElement root = document.documentElement();
    const XmlElement service = elementNamed(document, "service");
    const XmlElement value = elementNamed(document, "value");
    markRead(reading, root);
    markRead(reading, service);
    markRead(reading, value);
    EXPECT_EQ(readAttribute(reading, service, QStringLiteral("uuid")), QStringLiteral("180F"));
    EXPECT_EQ(readAttribute(reading, service, QStringLiteral("id"), QStringLiteral("none")), QStringLiteral("none"));
    EXPECT_EQ(readText(reading, value), QStringLiteral("kept"));
    warnUnread(reading, root);

    EXPECT_EQ(text(diagnosticLines(reading.diagnostics, false)),
              "gatt.xml:3:3: warning: attribute 'advertize' of <service> is not read\n"
              "gatt.xml:3:3: warning: text 'stray text' in <service> is not read\n"
              "gatt.xml:4:5: warning: element <charateristic> in <service> is not read\n");
}

TEST(Reading, NumbersWordsAndRanges)
{
    struct Case {
        const char *xml;
        NumberForm form;
        int value;
        const char *warning; // empty: none
    };
    const Case numbers[] = {
        {"<e n='20'/>", NumberForm::C, 20, ""},
        {"<e n='0x14'/>", NumberForm::C, 20, ""},
        {"<e n=' 024 '/>", NumberForm::C, 20, ""},
        {"<e/>", NumberForm::C, 7, ""}, // the default
        {"<e n='twenty'/>", NumberForm::C, 0, "attribute 'n' of <e> is 'twenty', not a number that fits in 32 bits: taken as 0"},
        {"<e n='2s'/>", NumberForm::C, 0, "attribute 'n' of <e> is '2s', not a number that fits in 32 bits: taken as 0"},
        {"<e n='4294967296'/>", NumberForm::C, 0,
         "attribute 'n' of <e> is '4294967296', not a number that fits in 32 bits: taken as 0"},
        {"<e n='0x10'/>", NumberForm::Decimal, 0,
         "attribute 'n' of <e> is '0x10', not a decimal number that fits in 32 bits: taken as 0"},
        {"<e n='010'/>", NumberForm::Decimal, 10, ""},
    };
    for (const Case &c : numbers) {
        const XmlDocument document = parsed(c.xml);
        DocumentReading reading;
        EXPECT_EQ(readNumber(reading, document.documentElement(), QStringLiteral("n"), QStringLiteral("7"), c.form), c.value)
            << c.xml;
        EXPECT_EQ(reading.diagnostics.isEmpty() ? std::string() : reading.diagnostics.first().text.toStdString(),
                  c.warning)
            << c.xml;
    }

    const XmlDocument words = parsed("<p read='yes' write='true' notify='false' broadcast='TRUE'/>");
    DocumentReading reading;
    const XmlElement p = words.documentElement();
    EXPECT_FALSE(readBoolean(reading, p, QStringLiteral("read")));
    EXPECT_TRUE(readBoolean(reading, p, QStringLiteral("write")));
    EXPECT_FALSE(readBoolean(reading, p, QStringLiteral("notify")));
    EXPECT_FALSE(readBoolean(reading, p, QStringLiteral("broadcast")));
    EXPECT_FALSE(readBoolean(reading, p, QStringLiteral("indicate")));
    ASSERT_EQ(reading.diagnostics.size(), 2);
    EXPECT_EQ(reading.diagnostics.at(0).text,
              QStringLiteral("attribute 'read' of <p> is 'yes', not one of true, false: taken as false"));
    EXPECT_EQ(reading.diagnostics.at(1).text,
              QStringLiteral("attribute 'broadcast' of <p> is 'TRUE', not one of true, false: taken as false"));

    warnRange(reading, p, QStringLiteral("power"), 99, 0, 15, QStringLiteral("3 is stored"));
    warnRange(reading, p, QStringLiteral("power"), 15, 0, 15, QStringLiteral("never said"));
    ASSERT_EQ(reading.diagnostics.size(), 3);
    EXPECT_EQ(reading.diagnostics.at(2).text, QStringLiteral("attribute 'power' of <p> is 99, outside 0 to 15: 3 is stored"));
}

TEST(Reading, HexText)
{
    struct Case {
        const char *text;
        QByteArray bytes;
        const char *warning; // empty: none
    };
    const Case cases[] = {
        {"0102", QByteArray::fromHex("0102"), ""},
        {"01 02-03:04,05\t06", QByteArray::fromHex("010203040506"), ""},
        {"0x64", QByteArray::fromHex("0064"), "hex text '0x64' gives the bytes 00 64: the 'x' is skipped"},
        {"GG", QByteArray(), "hex text 'GG' gives the bytes (none): the 'G' is skipped"},
        {"0a;0b.", QByteArray::fromHex("0a0b"), "hex text '0a;0b.' gives the bytes 0A 0B: the ';', '.' are skipped"},
        {"abc", QByteArray::fromHex("0abc"), "hex text 'abc' has an odd number of digits: it gives the bytes 0A BC"},
    };
    for (const Case &c : cases) {
        DocumentReading reading;
        EXPECT_EQ(readHexText(reading, XmlNode(), QString::fromLatin1(c.text)), c.bytes) << c.text;
        EXPECT_EQ(reading.diagnostics.isEmpty() ? std::string() : reading.diagnostics.first().text.toStdString(),
                  c.warning)
            << c.text;
    }
}

// A value of a hostile or mistaken document can be megabytes long: what a
// diagnostic quotes of it is bounded, and the rest is counted.
TEST(Reading, LongHexTextIsQuotedInPart)
{
    struct Case {
        QString text;
        const char *warning;
    };
    QString strays;
    for (char c = 'g'; c <= 'z'; ++c)
        strays += QLatin1Char(c) + QStringLiteral("01");
    const QString sixtyFive = QStringLiteral("0a").repeated(64) + QStringLiteral("0b");
    const Case cases[] = {
        {sixtyFive + QStringLiteral(";"),
         "hex text '0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0...' gives the bytes"
         " 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A"
         " 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A"
         " \u2026 and 1 more: the ';' is skipped"},
        {strays,
         "hex text 'g01h01i01j01k01l01m01n01o01p01q01r01s...' gives the bytes"
         " 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01: the 'g', 'h', 'i', 'j', 'k', 'l', 'm',"
         " 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v' \u2026 and 4 more are skipped"},
    };
    for (const Case &c : cases) {
        DocumentReading reading;
        readHexText(reading, XmlNode(), c.text);
        ASSERT_EQ(reading.diagnostics.size(), 1);
        EXPECT_EQ(reading.diagnostics.first().text.toStdString(), c.warning);
    }

    // Half a million bytes with stray characters among them: one short line.
    DocumentReading reading;
    readHexText(reading, XmlNode(), QStringLiteral("0a;").repeated(500000));
    ASSERT_EQ(reading.diagnostics.size(), 1);
    const QByteArray line = diagnosticLine(reading.diagnostics.first());
    EXPECT_LT(line.size(), 400);
    EXPECT_TRUE(line.endsWith(QStringLiteral(" \u2026 and 499,936 more: the ';' is skipped\n").toUtf8())) << line.constData();
}

TEST(Diagnostics, ALongTextIsCutAndCounted)
{
    struct Case {
        QString text;
        QString shown; // the line's text
    };
    const QString word = QStringLiteral("word ");
    const QString x = QStringLiteral("x");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const Case cases[] = {
        {x.repeated(400), x.repeated(400)},
        // The head and the last words, which say what is wrong.
        {x.repeated(1000), x.repeated(300) + QStringLiteral(" \u2026 and 600 more \u2026 ") + x.repeated(100)},
        {QStringLiteral("UUID '") + QString(1000, QLatin1Char('1')) + QStringLiteral("' has 1000 hex digits, not 4 or 32"),
         QStringLiteral("UUID '") + QString(294, QLatin1Char('1')) + QStringLiteral(" \u2026 and 640 more \u2026 ")
             + QString(66, QLatin1Char('1')) + QStringLiteral("' has 1000 hex digits, not 4 or 32")},
        // Cut at blanks near the bounds, the blanks not counted.
        {word.repeated(200), word.repeated(60).chopped(1) + QStringLiteral(" \u2026 and 604 more \u2026 ") + word.repeated(19)},
        // Escaped control characters count as what the line shows.
        {QString(300, QLatin1Char('\t')),
         QStringLiteral("\\t").repeated(150) + QStringLiteral(" \u2026 and 200 more \u2026 ") + QStringLiteral("\\t").repeated(50)},
        // Never half a surrogate pair.
        {x.repeated(299) + emoji.repeated(60),
         x.repeated(299) + QStringLiteral(" \u2026 and 20 more \u2026 ") + emoji.repeated(50)},
    };
    for (const Case &c : cases) {
        const Diagnostic diagnostic{Severity::Warning, QStringLiteral("gatt.xml"), {3, 5}, c.text};
        EXPECT_EQ(diagnosticLine(diagnostic).toStdString(),
                  (QStringLiteral("gatt.xml:3:5: warning: ") + c.shown + QLatin1Char('\n')).toStdString());
    }
}

} // namespace
