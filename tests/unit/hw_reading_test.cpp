#include "hwreading.h"

#include "loaded.h"

#include <gtest/gtest.h>

namespace {

// The n-th child node of the root element (from 0).
XmlNode rootChild(const XmlDocument &document, int n)
{
    XmlNode node = document.documentElement().firstChild();
    while (n-- > 0)
        node = node.nextSibling();
    return node;
}

// Where each kind of node begins. The XML reader gives the place where a
// node ends, and a '<' may stand inside a comment or a CDATA section, so a
// search back to the nearest '<' would land inside them.
TEST(Places, WhereEachKindOfNodeBegins)
{
    const struct {
        const char *document;
        int child;
        int line;
        int column;
    } cases[] = {
        // An element whose start tag runs over lines, with '>' in a value.
        {"<hardware>\n  <usart baud=\"9600\"\n     mode=\"a>b\"/>\n</hardware>", 0, 2, 3},
        {"<hardware>\n  <!-- a < b -->\n</hardware>", 0, 2, 3},
        {"<config><script/>\n   <![CDATA[x<y]]></config>", 1, 2, 4},
        {"<config>\n  <?pi <a?>\n</config>", 0, 2, 3},
        // A text begins at its first character that is not white space,
        // also after a comment and over line ends.
        {"<config><!-- c -->\n\n    words here\n  </config>", 1, 3, 5},
        {"<config><script/>x</config>", 1, 1, 18},
        // Lines that end in a carriage return alone are lines.
        {"<config>\r<script/>\r  \r  text</config>", 1, 4, 3},
        // Non-ASCII text before the node counts in characters.
        {"<config>\n<!-- \xc3\xa9\xc3\xa9 --><script/></config>", 1, 2, 12},
    };
    for (const auto &c : cases) {
        const QByteArray content(c.document);
        XmlDocument document;
        ASSERT_TRUE(setContent(document, content)) << c.document;
        const XmlNode node = rootChild(document, c.child);
        ASSERT_FALSE(node.isNull()) << c.document;
        const XmlPlace start = node.place();
        EXPECT_EQ(start.line, c.line) << c.document;
        EXPECT_EQ(start.column, c.column) << c.document;
        EXPECT_EQ(lineOf(node).toStdString(), "line " + std::to_string(c.line)) << c.document;
    }
}

TEST(NodeDescription, NamesEachKindOfNode)
{
    XmlDocument document;
    ASSERT_TRUE(setContent(document, QByteArray(
        "<config><!-- c --><![CDATA[x]]><?pi x?><Script/>  some\n   long text that goes on and on and on and on  </config>")));
    const char *const expected[] = {
        "a comment", "a CDATA section", "a processing instruction", "element <Script>",
        // White space is folded and a long text cut.
        "text 'some long text that goes on and on an...'",
    };
    for (int i = 0; i < int(std::size(expected)); ++i)
        EXPECT_EQ(nodeDescription(rootChild(document, i)).toStdString(), expected[i]) << i;
}

TEST(ReadSwitch, ActsOnlyOnTheWordAgainstItsDefault)
{
    XmlDocument document;
    ASSERT_TRUE(setContent(document, QByteArray(
        "<hardware><a enable=\"true\"/><a enable=\"false\"/><a/><a enable=\"TRUE\"/><a enable=\"\"/></hardware>")));
    // For each element: acts when off by default, acts when on by default,
    // and whether its word draws a warning.
    const struct {
        bool actsOffByDefault;
        bool actsOnByDefault;
        bool warns;
    } expected[] = {
        {true, false, false}, {false, true, false}, {false, false, false}, {false, false, true}, {false, false, true},
    };
    for (int i = 0; i < int(std::size(expected)); ++i) {
        const XmlElement element = rootChild(document, i).toElement();
        DocumentReading offByDefault;
        DocumentReading onByDefault;
        EXPECT_EQ(readSwitch(offByDefault, element, QStringLiteral("enable"), false, QStringLiteral("it stays off")),
                  expected[i].actsOffByDefault)
            << i;
        EXPECT_EQ(readSwitch(onByDefault, element, QStringLiteral("enable"), true, QStringLiteral("it stays on")),
                  expected[i].actsOnByDefault)
            << i;
        EXPECT_EQ(offByDefault.diagnostics.size(), expected[i].warns ? 1 : 0) << i;
        if (expected[i].warns) {
            EXPECT_TRUE(offByDefault.diagnostics.at(0).text.endsWith(QLatin1String("taken as false: it stays off"))) << i;
            EXPECT_TRUE(onByDefault.diagnostics.at(0).text.endsWith(QLatin1String("taken as true: it stays on"))) << i;
        }
    }
}

// An element passed over with a diagnostic of its own draws no other: its
// attributes, text and descendants all count as read.
TEST(MarkSkipped, LeavesNothingBelowTheElementUnread)
{
    XmlDocument document;
    ASSERT_TRUE(setContent(document, 
        QByteArray("<hardware><uart channel=\"1\">text<baud value=\"9600\"><x/></baud></uart><usb a=\"1\"/></hardware>")));
    DocumentReading reading;
    const XmlElement root = document.documentElement();
    markRead(reading, root);
    markSkipped(reading, root.firstChildElement(QStringLiteral("uart")));
    markRead(reading, root.firstChildElement(QStringLiteral("usb")));
    warnUnread(reading, root);
    ASSERT_EQ(reading.diagnostics.size(), 1);
    EXPECT_EQ(reading.diagnostics.at(0).text.toStdString(), "attribute 'a' of <usb> is not read");
}

} // namespace
