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

// The first start tag with more attributes than the limit, found in the
// text: the XML reader would spend time quadratic in their number on it.
// Returns its position in code units, or -1.
qint64 crowdedTag(const CodeUnits &text)
{
    for (qint64 i = 0; i < text.size();) {
        if (text.at(i) != u'<') {
            ++i;
        } else if (text.startsWith(i, "<!--")) {
            i = text.past(i + 4, "-->");
        } else if (text.startsWith(i, "<![CDATA[")) {
            i = text.past(i + 9, "]]>");
        } else if (text.startsWith(i, "<?")) {
            i = text.past(i + 2, "?>");
        } else if (text.startsWith(i, "<!")) {
            i = text.past(i + 2, ">");
        } else {
            const qint64 tag = i;
            int equals = 0;
            char32_t quote = 0;
            for (++i; i < text.size(); ++i) {
                const char32_t c = text.at(i);
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'=') {
                    if (++equals > MaxXmlAttributes)
                        return tag;
                } else if (c == u'>' || c == u'<') {
                    break;
                }
            }
        }
    }
    return -1;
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
    const qint64 crowded = crowdedTag(text);
    if (crowded >= 0)
        return errorAt(text, crowded, QStringLiteral("more than %1 attributes on an element").arg(MaxXmlAttributes));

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
