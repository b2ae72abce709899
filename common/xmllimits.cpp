#include "xmllimits.h"

#include <QBuffer>
#include <QSet>
#include <QVector>
#include <QXmlStreamReader>

#include <optional>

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

// The entities that XML defines for every document.
bool predefinedEntity(const QString &name)
{
    return name == QLatin1String("lt") || name == QLatin1String("gt") || name == QLatin1String("amp")
        || name == QLatin1String("apos") || name == QLatin1String("quot");
}

bool isNameCharacter(char32_t c)
{
    return c == u'_' || c == u':' || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z')
        || (c >= u'A' && c <= u'Z') || c >= 0x80;
}

bool isBlank(char32_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The name that starts at i, and the position past it.
QString nameAt(const CodeUnits &text, qint64 &i)
{
    QString name;
    for (; i < text.size() && isNameCharacter(text.at(i)); ++i)
        name += QChar(char16_t(text.at(i) > 0xFFFF ? 0xFFFD : text.at(i)));
    return name;
}

// The general entities that a document type declares with their text in
// the document; the others (external ones) are declared but not defined.
struct DocumentType {
    qint64 end = 0; // past its '>'
    QSet<QString> defined;
    QVector<qint64> references; // the '&' of each reference in the entities' text
};

// Reads the declaration at `start` ("<!DOCTYPE"), its internal subset with
// quoted literals and comments included.
DocumentType readDocumentType(const CodeUnits &text, qint64 start)
{
    DocumentType type;
    qint64 i = start + 9;
    bool subset = false;
    while (i < text.size()) {
        const char32_t c = text.at(i);
        if (c == u'"' || c == u'\'') {
            const qint64 end = text.past(i + 1, c == u'"' ? "\"" : "'");
            for (qint64 j = i + 1; subset && j < end; ++j) {
                if (text.at(j) == u'&')
                    type.references.append(j);
            }
            i = end;
        } else if (subset && text.startsWith(i, "<!--")) {
            i = text.past(i + 4, "-->");
        } else if (subset && text.startsWith(i, "<!ENTITY")) {
            qint64 j = i + 8;
            while (j < text.size() && isBlank(text.at(j)))
                ++j;
            const bool parameter = j < text.size() && text.at(j) == u'%';
            if (!parameter) {
                const QString name = nameAt(text, j);
                while (j < text.size() && isBlank(text.at(j)))
                    ++j;
                if (j < text.size() && (text.at(j) == u'"' || text.at(j) == u'\''))
                    type.defined.insert(name);
            }
            i = j;
        } else if (c == u'[') {
            subset = true;
            ++i;
        } else if (c == u']') {
            subset = false;
            ++i;
        } else if (c == u'>' && !subset) {
            type.end = i + 1;
            return type;
        } else {
            ++i;
        }
    }
    type.end = text.size();
    return type;
}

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
    // A document type declaration longer than its limit, or a reference to
    // an entity that the document does not define: where, and what.
    qint64 refused = -1;
    QString refusal;
};

// With a document type, a reference at `amp` ('&') to an entity that the
// document does not define is refused.
bool undefinedReference(const CodeUnits &text, qint64 amp, const DocumentType &type, MarkupScan &scan)
{
    qint64 i = amp + 1;
    if (i < text.size() && text.at(i) == u'#')
        return false;
    const QString name = nameAt(text, i);
    if (name.isEmpty() || i >= text.size() || text.at(i) != u';' || predefinedEntity(name)
        || type.defined.contains(name))
        return false;
    scan.refused = amp;
    scan.refusal = QStringLiteral("reference to the entity '%1', which the document does not define").arg(name);
    return true;
}

// The position just past the '>' that ends the tag at `tag`, or of the '<'
// that breaks it off; sets the attribute count and whether it closes itself.
// With a document type, the entity references in the attribute values are
// checked; the first refused one ends the scan of the tag.
qint64 pastTag(const CodeUnits &text, qint64 tag, int &attributes, bool &selfClosing, const DocumentType *type,
               MarkupScan &scan)
{
    attributes = 0;
    selfClosing = false;
    char32_t quote = 0;
    for (qint64 i = tag + 1; i < text.size(); ++i) {
        const char32_t c = text.at(i);
        if (quote) {
            if (c == quote)
                quote = 0;
            else if (c == u'&' && type && undefinedReference(text, i, *type, scan))
                return text.size();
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
    std::optional<DocumentType> type;
    for (qint64 i = 0; i < text.size();) {
        if (text.at(i) != u'<') {
            if (!inText || text.at(i) == u'&')
                ++nodes;
            if (text.at(i) == u'&' && type && undefinedReference(text, i, *type, scan))
                return scan;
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
        } else if (text.startsWith(i, "<!DOCTYPE")) {
            scan.mayPassLimits = true;
            type = readDocumentType(text, i);
            if (type->end - i > MaxXmlDoctypeLength) {
                scan.refused = i;
                scan.refusal = QStringLiteral("a document type declaration longer than %1 characters")
                                   .arg(MaxXmlDoctypeLength);
                return scan;
            }
            for (qint64 reference : std::as_const(type->references)) {
                if (undefinedReference(text, reference, *type, scan))
                    return scan;
            }
            i = type->end;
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
            i = pastTag(text, tag, attributes, selfClosing, type ? &*type : nullptr, scan);
            if (scan.refused >= 0)
                return scan;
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
    if (scan.refused >= 0)
        return errorAt(text, scan.refused, scan.refusal);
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
