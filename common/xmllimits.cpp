#include "xmllimits.h"

#include <QBuffer>
#include <QXmlStreamReader>

namespace {

// The document as a sequence of code units of one, two or four bytes, as
// far as its first bytes tell (byte order mark, or the zero bytes around the
// first '<'): enough to find the markup in any encoding the reader takes.
class CodeUnits
{
public:
    explicit CodeUnits(const QByteArray &document)
        : data(reinterpret_cast<const uchar *>(document.constData())), bytes(document.size())
    {
        const auto b = [&](qint64 i) { return i < bytes ? int(data[i]) : -1; };
        if (b(0) == 0 && b(1) == 0 && ((b(2) == 0xFE && b(3) == 0xFF) || (b(2) == 0 && b(3) != 0)))
            width = 4, bigEndian = true;
        else if (b(1) == 0 && b(2) == 0 && b(3) == 0 && b(0) != 0)
            width = 4, bigEndian = false;
        else if ((b(0) == 0xFE && b(1) == 0xFF) || (b(0) == 0 && b(1) > 0))
            width = 2, bigEndian = true;
        else if ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) > 0 && b(1) == 0))
            width = 2, bigEndian = false;
    }

    qint64 size() const { return bytes / width; }

    char32_t at(qint64 i) const
    {
        if (width == 1) // UTF-8 and the other byte encodings: most documents
            return data[i];
        const uchar *p = data + i * width;
        char32_t value = 0;
        for (int k = 0; k < width; ++k)
            value |= char32_t(p[bigEndian ? k : width - 1 - k]) << (8 * (width - 1 - k));
        return value;
    }

    bool startsWith(qint64 i, const char *text) const
    {
        for (; *text; ++text, ++i) {
            if (i >= size() || at(i) != char32_t(uchar(*text)))
                return false;
        }
        return true;
    }

    // The position just past the next `text` from i on, or the end.
    qint64 past(qint64 i, const char *text) const
    {
        const qint64 length = qint64(qstrlen(text));
        for (; i < size(); ++i) {
            if (startsWith(i, text))
                return i + length;
        }
        return size();
    }

private:
    const uchar *data;
    qint64 bytes;
    int width = 1;
    bool bigEndian = false;
};

// What one scan of the markup finds, without parsing it.
struct MarkupScan {
    // The first start tag with more attributes than the limit, in code
    // units, or -1: the XML reader would spend time quadratic in their
    // number on it.
    qint64 crowdedTag = -1;
    // The depth or the node count may pass its limit. The scan's counts
    // are never below the XML reader's, as far as the document is well
    // formed: a text is one node however the reader splits it at entity
    // references, and each '&' in it counts one more. A document type
    // declaration may declare entities that add elements of their own, so
    // with one the scan cannot tell.
    bool mayPassLimits = false;
};

// The position just past the '>' that ends the tag at `tag`, or of the '<'
// that breaks it off; sets the attribute count and whether it closes itself.
qint64 pastTag(const CodeUnits &text, qint64 tag, int &attributes, bool &selfClosing)
{
    attributes = 0;
    selfClosing = false;
    char32_t quote = 0;
    for (qint64 i = tag + 1; i < text.size(); ++i) {
        const char32_t c = text.at(i);
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'=') {
            ++attributes;
        } else if (c == u'>') {
            selfClosing = text.at(i - 1) == u'/';
            return i + 1;
        } else if (c == u'<') {
            return i;
        }
    }
    return text.size();
}

MarkupScan scanMarkup(const CodeUnits &text)
{
    MarkupScan scan;
    int depth = 0;
    qint64 nodes = 0;
    bool inText = false;
    for (qint64 i = 0; i < text.size();) {
        if (text.at(i) != u'<') {
            if (!inText || text.at(i) == u'&')
                ++nodes;
            inText = true;
            ++i;
            continue;
        }
        inText = false;
        ++nodes;
        if (text.startsWith(i, "<!--")) {
            i = text.past(i + 4, "-->");
        } else if (text.startsWith(i, "<![CDATA[")) {
            i = text.past(i + 9, "]]>");
        } else if (text.startsWith(i, "<?")) {
            i = text.past(i + 2, "?>");
        } else if (text.startsWith(i, "<!")) {
            scan.mayPassLimits = true;
            i = text.past(i + 2, ">");
        } else if (text.startsWith(i, "</")) {
            --depth;
            i = text.past(i + 2, ">");
        } else {
            int attributes = 0;
            bool selfClosing = false;
            const qint64 tag = i;
            i = pastTag(text, tag, attributes, selfClosing);
            if (attributes > MaxXmlAttributes) {
                scan.crowdedTag = tag;
                return scan;
            }
            nodes += attributes;
            if (++depth > MaxXmlDepth)
                scan.mayPassLimits = true;
            if (selfClosing)
                --depth;
        }
    }
    if (nodes > MaxXmlNodes)
        scan.mayPassLimits = true;
    return scan;
}

XmlLimitError errorAt(const CodeUnits &text, qint64 position, const QString &message)
{
    int line = 1;
    int column = 1;
    for (qint64 i = 0; i < position; ++i) {
        if (text.at(i) == u'\n')
            ++line, column = 1;
        else
            ++column;
    }
    return XmlLimitError{message, line, column};
}

} // namespace

XmlLimitError checkXmlLimits(const QByteArray &document)
{
    const CodeUnits text(document);
    const MarkupScan scan = scanMarkup(text);
    if (scan.crowdedTag >= 0)
        return errorAt(text, scan.crowdedTag, QStringLiteral("more than %1 attributes on an element").arg(MaxXmlAttributes));
    if (!scan.mayPassLimits)
        return {};

    // The XML reader's own count decides, with the position it reports, and
    // stops where the markup breaks: a document that is not well formed
    // before a limit is reached is the DOM parser's to report.

    // Read through a device: given the byte array itself, the reader would
    // decode the whole document into one string at once, twice its size.
    QBuffer device;
    device.setData(document);
    device.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&device);
    int depth = 0;
    qint64 nodes = 0;
    auto failure = [&reader](const QString &message) {
        return XmlLimitError{message, int(reader.lineNumber()), int(reader.columnNumber())};
    };
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > MaxXmlDepth)
                return failure(QStringLiteral("elements nested deeper than %1 levels").arg(MaxXmlDepth));
            nodes += 1 + reader.attributes().size() + reader.namespaceDeclarations().size();
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::DTD:
            nodes += 1 + reader.entityDeclarations().size() + reader.notationDeclarations().size();
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::EntityReference:
            ++nodes;
            break;
        default:
            break;
        }
        if (nodes > MaxXmlNodes)
            return failure(QStringLiteral("more than %1 nodes in the document").arg(MaxXmlNodes));
    }
    return {};
}
