#include "hwreading.h"

#include <QDomElement>
#include <QDomNamedNodeMap>

#include <algorithm>

void SourcePlaces::build() const
{
    if (built)
        return;
    built = true;
    text = QString::fromUtf8(*content);
    // Lines end as the XML reader ends them: at a line feed, at a carriage
    // return and line feed, and at a carriage return alone.
    lineStarts.append(0);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\n' || (c == u'\r' && (i + 1 == text.size() || text.at(i + 1) != u'\n')))
            lineStarts.append(i + 1);
    }
}

int SourcePlaces::offset(int line, int column) const
{
    if (line < 1 || line > lineStarts.size() || column < 1)
        return -1;
    const int at = lineStarts.at(line - 1) + column - 1;
    return at < text.size() ? at : -1;
}

Place SourcePlaces::place(int offset) const
{
    const auto line = std::upper_bound(lineStarts.cbegin(), lineStarts.cend(), offset) - lineStarts.cbegin();
    return {int(line), offset - lineStarts.at(int(line) - 1) + 1};
}

Place SourcePlaces::start(const QDomNode &node) const
{
    const Place reported{node.lineNumber(), node.columnNumber()};
    if (!content || node.isNull() || reported.line < 1)
        return reported;
    build();
    const int end = offset(reported.line, reported.column);
    if (end < 0)
        return reported;

    int begin = -1;
    if (node.isComment()) {
        begin = text.lastIndexOf(QLatin1String("<!--"), end);
    } else if (node.isCDATASection()) {
        begin = text.lastIndexOf(QLatin1String("<![CDATA["), end);
    } else if (node.isProcessingInstruction()) {
        begin = text.lastIndexOf(QLatin1String("<?"), end);
    } else if (node.isText()) {
        // A text runs from the markup before it, which ends in '>', up to
        // the '<' at which the reader stands.
        int from = end;
        while (from > 0 && text.at(from - 1) != u'>')
            --from;
        while (from < end && text.at(from).isSpace())
            ++from;
        begin = from;
    } else {
        // No '<' stands inside a start tag, not even in an attribute value.
        begin = text.lastIndexOf(u'<', end);
    }
    return begin < 0 ? reported : place(begin);
}

QString SourcePlaces::line(const QDomNode &node) const
{
    return QStringLiteral("line %1").arg(start(node).line);
}

QString nodeDescription(const QDomNode &node)
{
    if (node.isComment())
        return QStringLiteral("a comment");
    if (node.isCDATASection())
        return QStringLiteral("a CDATA section");
    if (node.isText()) {
        QString value = node.nodeValue().simplified();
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

void markSkipped(DocumentReading &reading, const QDomElement &element)
{
    markRead(reading, element);
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.size(); ++i)
        readAttribute(reading, element, attributes.item(i).nodeName());
    bool textMarked = false;
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement()) {
            markSkipped(reading, child.toElement());
        } else if (child.isText() && !textMarked) {
            readText(reading, element);
            textMarked = true;
        }
    }
}

bool readSwitch(DocumentReading &reading, const QDomElement &element, const QString &name, bool onByDefault,
                const QString &meaningOfDefault)
{
    static const QStringList words = {QStringLiteral("true"), QStringLiteral("false")};
    const QString defaultWord = onByDefault ? QStringLiteral("true") : QStringLiteral("false");
    const QString word = readWord(reading, element, name, defaultWord, words,
                                  QStringLiteral("taken as %1: %2").arg(defaultWord, meaningOfDefault));
    return word == (onByDefault ? QLatin1String("false") : QLatin1String("true"));
}

QString hexNumber(qint64 value)
{
    return (value < 0 ? QStringLiteral("-0x") : QStringLiteral("0x"))
        + QString::number(value < 0 ? -value : value, 16).toUpper();
}
