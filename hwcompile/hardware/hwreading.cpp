/*
 * Small helpers for reading and describing document nodes. The describing functions turn a node,
 * its line or a number into text for diagnostics. The reading ones pass through the shared
 * DocumentReading, so each attribute or text they touch is noted there as read.
 */
#include "hwreading.h"

#include "xmldocument.h"


QString lineOf(const XmlNode &node)
{
    return QStringLiteral("line %1").arg(node.place().line);
}

QString nodeDescription(const XmlNode &node)
{
    // Comments and CDATA sections are tested before plain text, so they get their own names even
    // if a node would also answer to isText.
    if (node.isComment())
        return QStringLiteral("a comment");
    if (node.isCDATASection())
        return QStringLiteral("a CDATA section");
    if (node.isText()) {
        QString value = node.nodeValue().simplified();
        // Text of 41 characters is cut to 37 plus three dots, 40 in all.
        if (value.size() > 40)
            value = value.left(37) + QStringLiteral("...");
        return QStringLiteral("text '%1'").arg(value);
    }
    if (node.isProcessingInstruction())
        return QStringLiteral("a processing instruction");
    if (node.isElement())
        return QStringLiteral("element ") + tag(node.toElement());
    return QStringLiteral("a node of kind %1").arg(node.nodeName());
}

void markSkipped(DocumentReading &reading, const XmlElement &element)
{
    markRead(reading, element);
    for (const XmlAttribute &attribute : element.attributes())
        readAttribute(reading, element, attribute.name);
    bool textMarked = false;
    for (XmlNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement()) {
            markSkipped(reading, child.toElement());
        } else if (child.isText() && !textMarked) {
            // The call takes the element, not the text node, so one call is enough however many
            // text children there are.
            readText(reading, element);
            textMarked = true;
        }
    }
}

bool readSwitch(DocumentReading &reading, const XmlElement &element, const QString &name, bool onByDefault,
                const QString &meaningOfDefault)
{
    static const QStringList words = {QStringLiteral("true"), QStringLiteral("false")};
    const QString defaultWord = onByDefault ? QStringLiteral("true") : QStringLiteral("false");
    const QString word = readWord(reading, element, name, defaultWord, words,
                                  QStringLiteral("taken as %1: %2").arg(defaultWord, meaningOfDefault));
    // True means a change from the default: with onByDefault set, "false" gives true.
    return word == (onByDefault ? QLatin1String("false") : QLatin1String("true"));
}

QString hexNumber(qint64 value)
{
    // The sign and prefix stay outside toUpper, which keeps the x small: -31 becomes -0x1F.
    return (value < 0 ? QStringLiteral("-0x") : QStringLiteral("0x"))
        + QString::number(value < 0 ? -value : value, 16).toUpper();
}
