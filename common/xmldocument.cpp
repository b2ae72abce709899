#include "xmldocument.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <array>
#include <cstring>
#include <vector>

namespace {

// ---- The document's text, as code units ----------------------------------
//
// A UTF-8 document (the most by far) is looked at in its bytes: every
// character of the markup is one byte there, and no byte of another
// character can be taken for one. Any other encoding is decoded first, with
// the decoder the XML reader takes for it.

struct Units {
    const uchar *bytes = nullptr; // UTF-8
    const QChar *chars = nullptr; // decoded
    qint64 size = 0;

    char32_t at(qint64 i) const { return bytes ? char32_t(bytes[i]) : char32_t(chars[i].unicode()); }

    bool startsWith(qint64 i, const char *text) const
    {
        for (; *text; ++text, ++i) {
            if (i >= size || at(i) != char32_t(uchar(*text)))
                return false;
        }
        return true;
    }

    // The position just past the next `text` from i on, or the end.
    qint64 past(qint64 i, const char *text) const
    {
        const qint64 length = qint64(qstrlen(text));
        const char32_t first = char32_t(uchar(*text));
        if (bytes) {
            // Comments, sections and end tags are skipped a memchr at a time.
            while (i < size) {
                const void *hit = std::memchr(bytes + i, int(first), size_t(size - i));
                if (!hit)
                    return size;
                i = static_cast<const uchar *>(hit) - bytes;
                if (startsWith(i, text))
                    return i + length;
                ++i;
            }
            return size;
        }
        for (; i < size; ++i) {
            if (at(i) == first && startsWith(i, text))
                return i + length;
        }
        return size;
    }

    // How many UTF-16 units the unit at i adds to a column.
    int width(qint64 i) const
    {
        if (!bytes)
            return 1;
        // A byte order mark is no character of the document's first line.
        if (i == 0 && size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            return 0;
        const uchar b = bytes[i];
        if ((b & 0xC0) == 0x80)
            return 0; // a continuation byte
        return b >= 0xF0 ? 2 : 1;
    }
};

// The encoding the XML reader reads the document in, as far as its first
// bytes tell (a byte order mark, the zero bytes around the first '<', or the
// declaration's encoding); empty for UTF-8.
QByteArray declaredEncoding(const QByteArray &document)
{
    const auto b = [&](int i) { return i < document.size() ? int(uchar(document.at(i))) : -1; };
    if (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF)
        return QByteArray();
    if (b(0) == 0 && b(1) == 0 && ((b(2) == 0xFE && b(3) == 0xFF) || (b(2) == 0 && b(3) != 0)))
        return "UTF-32BE";
    if (b(1) == 0 && b(2) == 0 && b(3) == 0 && b(0) != 0)
        return "UTF-32LE";
    if ((b(0) == 0xFE && b(1) == 0xFF) || (b(0) == 0 && b(1) > 0))
        return "UTF-16BE";
    if ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) > 0 && b(1) == 0))
        return "UTF-16LE";
    if (!document.startsWith("<?xml"))
        return QByteArray();
    const qsizetype end = document.indexOf("?>");
    const QByteArray declaration = document.left(end < 0 ? 256 : end);
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return QByteArray();
    qsizetype i = at + 8;
    while (i < declaration.size() && (declaration.at(i) == ' ' || declaration.at(i) == '=' || declaration.at(i) == '\t'
                                      || declaration.at(i) == '\r' || declaration.at(i) == '\n'))
        ++i;
    if (i >= declaration.size() || (declaration.at(i) != '"' && declaration.at(i) != '\''))
        return QByteArray();
    const qsizetype close = declaration.indexOf(declaration.at(i), i + 1);
    const QByteArray name = declaration.mid(i + 1, close < 0 ? -1 : close - i - 1);
    const QByteArray lower = name.toLower();
    if (lower == "utf-8" || lower == "utf8" || lower.isEmpty())
        return QByteArray();
    return name;
}

// ---- Places ---------------------------------------------------------------

// Whether the eight bytes at p are all ASCII and none is a line feed or a
// carriage return.
bool plainAscii(const uchar *p)
{
    quint64 word;
    std::memcpy(&word, p, sizeof word);
    constexpr quint64 Ones = 0x0101010101010101ULL;
    constexpr quint64 Highs = 0x8080808080808080ULL;
    if (word & Highs)
        return false;
    // A byte equal to b makes a zero byte in word ^ b, which the
    // subtraction borrows through (exact for bytes below 0x80).
    const auto hasByte = [word](uchar b) {
        const quint64 x = word ^ (Ones * b);
        return ((x - Ones) & ~x & Highs) != 0;
    };
    return !hasByte('\n') && !hasByte('\r');
}

// Walks the text forward, counting lines and columns as the reader does.
struct PlaceCounter {
    qint64 position = 0;
    XmlPlace place{1, 1};

    XmlPlace at(const Units &text, qint64 target)
    {
        target = qMin(target, text.size);
        if (text.bytes) {
            // The common case, kept tight: bytes of UTF-8.
            const uchar *data = text.bytes;
            int line = place.line;
            int column = place.column;
            qint64 i = position == 0 && text.width(0) == 0 ? 3 : position; // past a byte order mark
            while (i < target) {
                // Eight bytes at once while they are ASCII with no line end
                // in them: each one column.
                while (target - i >= 8 && plainAscii(data + i)) {
                    column += 8;
                    i += 8;
                }
                // Then byte by byte up to the next eight.
                for (const qint64 stop = qMin(i + 8, target); i < stop; ++i) {
                    const uchar c = data[i];
                    if (c >= 0x20 && c < 0x80) {
                        ++column;
                    } else if (c >= 0x80) {
                        if ((c & 0xC0) != 0x80)
                            column += c >= 0xF0 ? 2 : 1;
                    } else if (c == '\n' || (c == '\r' && (i + 1 >= text.size || data[i + 1] != '\n'))) {
                        ++line;
                        column = 1;
                    } else if (c != '\r') {
                        ++column;
                    }
                }
            }
            place = {line, column};
            position = qMax(position, target);
            return place;
        }
        for (; position < target; ++position) {
            const char32_t c = text.at(position);
            if (c == u'\n' || (c == u'\r' && (position + 1 >= text.size || text.at(position + 1) != u'\n'))) {
                ++place.line;
                place.column = 1;
            } else if (c != u'\r') {
                place.column += text.width(position);
            }
        }
        return place;
    }
};

// ---- The markup, looked at ahead of the reader ----------------------------
//
// Before the reader is given a piece of the document, what in it could cost
// more than its size is looked at: a start tag with more attributes than the
// reader can compare quickly, a document type declaration longer than its
// limit, a reference to an entity that the document does not define (which
// the reader would silently drop), and entity references that together
// expand beyond their limit. The start tags' places are kept for the
// elements the reader reports.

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

QString nameAt(const Units &text, qint64 &i)
{
    const qint64 start = i;
    for (; i < text.size && isNameCharacter(text.at(i)); ++i) {
    }
    if (text.bytes)
        return QString::fromUtf8(reinterpret_cast<const char *>(text.bytes + start), i - start);
    return QString(text.chars + start, i - start);
}

struct Refusal {
    qint64 position = -1;
    QString message;
};

class MarkupLook
{
public:
    explicit MarkupLook(const Units &text) : text(text) {}

    // Looks at every construct that begins before `end`; false when the
    // document is refused (see refusal).
    bool lookTo(qint64 end)
    {
        while (i < end && i < text.size) {
            if (!step())
                return false;
        }
        return true;
    }

    Refusal refusal;
    // Where the nodes looked at begin, by kind, in document order: the
    // '<' of a start tag, of a comment, of a CDATA section or of a
    // processing instruction, and a text's first character that is not
    // white space.
    QVector<XmlPlace> startTags, comments, sections, instructions, texts;

    XmlPlace placeOf(qint64 position) { return places.at(text, position); }

private:
    bool refuse(qint64 position, const QString &message)
    {
        refusal = {position, message};
        return false;
    }

    bool step()
    {
        const char32_t c = text.at(i);
        if (c != u'<') {
            if (inText && !isBlank(c)) {
                texts.append(places.at(text, i));
                inText = false;
            }
            if (c == u'&' && doctype && !reference(i))
                return false;
            ++i;
            // The rest of a text up to its next markup or reference, at once.
            if (!inText)
                i = nextOf(i, doctype ? '&' : '<');
            return true;
        }
        inText = true;
        if (text.startsWith(i, "<!--")) {
            comments.append(places.at(text, i));
            i = text.past(i + 4, "-->");
        } else if (text.startsWith(i, "<![CDATA[")) {
            sections.append(places.at(text, i));
            i = text.past(i + 9, "]]>");
        } else if (text.startsWith(i, "<?")) {
            instructions.append(places.at(text, i));
            i = text.past(i + 2, "?>");
        } else if (text.startsWith(i, "<!DOCTYPE")) {
            return documentType();
        } else if (text.startsWith(i, "<!") || text.startsWith(i, "</")) {
            i = text.past(i + 2, ">");
        } else {
            return startTag();
        }
        return true;
    }

    // The position of the next '<' (or the next '&' when it comes first)
    // from `from` on, or the end.
    qint64 nextOf(qint64 from, char also) const
    {
        if (text.bytes) {
            const uchar *p = text.bytes + from;
            const uchar *end = text.bytes + text.size;
            if (also == '<') {
                const void *next = std::memchr(p, '<', size_t(end - p));
                return next ? static_cast<const uchar *>(next) - text.bytes : text.size;
            }
            while (p < end && *p != '<' && *p != uchar(also))
                ++p;
            return p - text.bytes;
        }
        while (from < text.size && text.at(from) != u'<' && text.at(from) != char32_t(also))
            ++from;
        return from;
    }

    // A start tag: its attributes counted, the references in their values
    // looked at, its place kept.
    bool startTag()
    {
        const qint64 tag = i;
        int attributes = 0;
        char32_t quote = 0;
        if (text.bytes && !doctype)
            return plainStartTag(tag);
        for (++i; i < text.size; ++i) {
            const char32_t c = text.at(i);
            if (quote) {
                if (c == quote)
                    quote = 0;
                else if (c == u'&' && doctype && !reference(i))
                    return false;
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'=') {
                if (++attributes > MaxXmlAttributes)
                    return refuse(tag, QStringLiteral("more than %1 attributes on an element").arg(MaxXmlAttributes));
            } else if (c == u'>') {
                ++i;
                break;
            } else if (c == u'<') {
                break;
            }
        }
        startTags.append(places.at(text, tag));
        return true;
    }

    // A start tag of a UTF-8 document without a document type, where no
    // reference needs a look: its attributes counted in its bytes.
    bool plainStartTag(qint64 tag)
    {
        const uchar *p = text.bytes + tag + 1;
        const uchar *end = text.bytes + text.size;
        int attributes = 0;
        for (; p < end; ++p) {
            const uchar c = *p;
            if (c == '"' || c == '\'') {
                // A quoted value, skipped to its closing quote at once.
                const void *close = std::memchr(p + 1, c, size_t(end - p - 1));
                if (!close) {
                    p = end;
                    break;
                }
                p = static_cast<const uchar *>(close);
            } else if (c == '=') {
                if (++attributes > MaxXmlAttributes)
                    return refuse(tag, QStringLiteral("more than %1 attributes on an element").arg(MaxXmlAttributes));
            } else if (c == '>') {
                ++p;
                break;
            } else if (c == '<') {
                break;
            }
        }
        i = p - text.bytes;
        startTags.append(places.at(text, tag));
        return true;
    }

    // The declaration at i ("<!DOCTYPE"), its internal subset with quoted
    // literals and comments: its length, the entities it defines with their
    // text, and the references in its literals.
    bool documentType()
    {
        const qint64 start = i;
        QVector<qint64> references;
        bool subset = false;
        qint64 j = start + 9;
        qint64 end = text.size;
        while (j < text.size) {
            const char32_t c = text.at(j);
            if (c == u'"' || c == u'\'') {
                const qint64 close = text.past(j + 1, c == u'"' ? "\"" : "'");
                for (qint64 k = j + 1; subset && k < close; ++k) {
                    if (text.at(k) == u'&')
                        references.append(k);
                }
                j = close;
            } else if (subset && text.startsWith(j, "<!--")) {
                j = text.past(j + 4, "-->");
            } else if (subset && text.startsWith(j, "<!ENTITY")) {
                j = entityDeclaration(j + 8);
            } else if (c == u'[') {
                subset = true;
                ++j;
            } else if (c == u']') {
                subset = false;
                ++j;
            } else if (c == u'>' && !subset) {
                end = j + 1;
                break;
            } else {
                ++j;
            }
        }
        if (end - start > MaxXmlDoctypeLength)
            return refuse(start, QStringLiteral("a document type declaration longer than %1 characters")
                                     .arg(MaxXmlDoctypeLength));
        doctype = true;
        for (qint64 reference : std::as_const(references)) {
            if (!definedReference(reference))
                return false;
        }
        i = end;
        return true;
    }

    // An entity declaration's name and, for an entity defined in the
    // document, where its text is; returns the position past the name.
    qint64 entityDeclaration(qint64 j)
    {
        while (j < text.size && isBlank(text.at(j)))
            ++j;
        if (j < text.size && text.at(j) == u'%')
            return j; // a parameter entity: not referred to from the content
        const QString name = nameAt(text, j);
        qint64 k = j;
        while (k < text.size && isBlank(text.at(k)))
            ++k;
        if (k < text.size && (text.at(k) == u'"' || text.at(k) == u'\'') && !entities.contains(name)) {
            const qint64 close = text.past(k + 1, text.at(k) == u'"' ? "\"" : "'");
            entities.insert(name, {k + 1, close - 1});
        }
        return j;
    }

    // The entity name of the reference at `amp`; empty for a character
    // reference or what is no reference.
    QString referenceName(qint64 amp) const
    {
        qint64 k = amp + 1;
        if (k < text.size && text.at(k) == u'#')
            return QString();
        const QString name = nameAt(text, k);
        if (name.isEmpty() || k >= text.size || text.at(k) != u';' || predefinedEntity(name))
            return QString();
        return name;
    }

    // A reference in a literal of the document type: to a defined entity.
    bool definedReference(qint64 amp)
    {
        const QString name = referenceName(amp);
        if (name.isEmpty() || entities.contains(name))
            return true;
        return refuse(amp, QStringLiteral("reference to the entity '%1', which the document does not define").arg(name));
    }

    // A reference in the content or an attribute value: to a defined entity,
    // within what all references may expand to.
    bool reference(qint64 amp)
    {
        if (!definedReference(amp))
            return false;
        const QString name = referenceName(amp);
        if (name.isEmpty())
            return true;
        expanded += expansion(name, 0);
        if (expanded > MaxXmlEntityExpansion)
            return refuse(amp, QStringLiteral("entity references that expand to more than %1 characters")
                                   .arg(MaxXmlEntityExpansion));
        return true;
    }

    // How many characters an entity expands to, the entities in its text
    // expanded too; an entity that refers to itself counts nothing more (the
    // reader refuses it).
    qint64 expansion(const QString &name, int depth)
    {
        const auto known = expansions.constFind(name);
        if (known != expansions.cend())
            return *known;
        const auto entity = entities.constFind(name);
        if (entity == entities.cend() || depth > entities.size())
            return 0;
        qint64 length = 0;
        for (qint64 k = entity->first; k < entity->second; ++k) {
            if (text.at(k) == u'&') {
                const QString inner = referenceName(k);
                if (!inner.isEmpty()) {
                    length += expansion(inner, depth + 1);
                    k = text.past(k, ";") - 1;
                    continue;
                }
            }
            ++length;
            length = qMin(length, MaxXmlEntityExpansion + 1);
        }
        length = qMin(length, MaxXmlEntityExpansion + 1);
        expansions.insert(name, length);
        return length;
    }

    const Units &text;
    qint64 i = 0;
    bool inText = true; // after markup, before the first character of a text
    bool doctype = false;
    QHash<QString, QPair<qint64, qint64>> entities; // where each defined entity's text is
    QHash<QString, qint64> expansions;
    qint64 expanded = 0;
    PlaceCounter places;
};

// ---- The tree -------------------------------------------------------------

class TreeBuilder
{
public:
    explicit TreeBuilder(XmlDocument &document) : document(document)
    {
        document.nodes.clear();
        document.nodes.append(XmlNodeRecord());
    }

    int add(XmlNodeKind kind, XmlPlace readerPlace)
    {
        XmlNodeRecord node;
        node.kind = kind;
        node.parent = current;
        node.readerPlace = readerPlace;
        const int index = int(document.nodes.size());
        XmlNodeRecord &parent = document.nodes[current];
        if (parent.lastChild >= 0)
            document.nodes[parent.lastChild].next = index;
        else
            parent.firstChild = index;
        parent.lastChild = index;
        document.nodes.append(std::move(node));
        return index;
    }

    XmlDocument &document;
    int current = 0;
};

// The names of a document's elements and attributes, and its short
// attribute values ("true", a 16-bit UUID), come back again and again: one
// shared copy of each is kept while it is loaded rather than a string made
// for every use. A document has a few dozen of them, so a small table with
// a cheap hash does; a chain grows no longer than a few strings, past which
// a string is copied unshared, whatever the document holds.
class SharedStrings
{
public:
    SharedStrings() { heads.fill(-1); }

    QString get(QStringView text)
    {
        int &head = heads[bucket(text)];
        int length = 0;
        for (int k = head; k >= 0; k = kept[size_t(k)].next, ++length) {
            const QString &candidate = kept[size_t(k)].text;
            if (candidate.size() == text.size()
                && std::memcmp(candidate.constData(), text.data(), size_t(text.size()) * sizeof(QChar)) == 0)
                return candidate;
        }
        QString copy = text.toString();
        if (length < MaxChain) {
            kept.push_back({copy, head});
            head = int(kept.size() - 1);
        }
        return copy;
    }

private:
    static constexpr int Buckets = 256;
    static constexpr int MaxChain = 8;

    static size_t bucket(QStringView text)
    {
        quint32 hash = 2166136261u; // FNV-1a over the UTF-16 units
        for (QChar c : text)
            hash = (hash ^ c.unicode()) * 16777619u;
        return (hash ^ (hash >> 16)) % Buckets;
    }

    struct Kept {
        QString text;
        int next;
    };
    std::array<int, Buckets> heads;
    std::vector<Kept> kept;
};

// Values longer than this are seldom repeated: copied as they are.
constexpr qsizetype SharedValueLength = 8;

XmlPlace readerPlace(const QXmlStreamReader &reader)
{
    return {int(reader.lineNumber()), int(reader.columnNumber())};
}

// Where a node that the reader has just read begins: the last start of its
// kind looked at before the reader's place (a node that an entity's text
// makes has none of its own there).
struct Starts {
    const QVector<XmlPlace> *places = nullptr;
    int cursor = -1;
};

XmlPlace startBefore(Starts &starts, XmlPlace end)
{
    const QVector<XmlPlace> &tags = *starts.places;
    int &cursor = starts.cursor;
    const auto before = [end](XmlPlace tag) {
        return tag.line < end.line || (tag.line == end.line && tag.column <= end.column);
    };
    while (cursor + 1 < tags.size() && before(tags.at(cursor + 1)))
        ++cursor;
    return cursor >= 0 && before(tags.at(cursor)) ? tags.at(cursor) : end;
}

// What the reader's piece of text is given as: the bytes of a UTF-8
// document, or the document's own bytes for another encoding.
constexpr qint64 Piece = 1 << 16;

} // namespace

QString diagnosticText(const XmlLoadError &error)
{
    return error.message.startsWith(QLatin1Char(' ')) ? QStringLiteral("''") + error.message : error.message;
}

std::optional<XmlLoadError> loadXmlDocument(const QByteArray &content, XmlDocument &document)
{
    const QByteArray encoding = declaredEncoding(content);
    QString decoded;
    Units text;
    if (encoding.isEmpty()) {
        text.bytes = reinterpret_cast<const uchar *>(content.constData());
        text.size = content.size();
    } else {
        QStringDecoder decoder(encoding.constData());
        if (decoder.isValid())
            decoded = decoder.decode(content);
        text.chars = decoded.constData();
        text.size = decoded.size();
    }

    MarkupLook look(text);
    const auto refused = [&look, &document]() {
        document.nodes.clear();
        return XmlLoadError{look.refusal.message, look.placeOf(look.refusal.position), true};
    };
    // A document in another encoding is looked at whole before the reader,
    // which decodes it again, is given it.
    if (!encoding.isEmpty() && !look.lookTo(text.size))
        return refused();

    QXmlStreamReader reader;
    reader.setNamespaceProcessing(false);
    TreeBuilder tree(document);
    SharedStrings shared;
    qint64 given = encoding.isEmpty() ? 0 : content.size();
    if (!encoding.isEmpty())
        reader.addData(content);
    int depth = 0;
    int doctypes = 0;
    qint64 nodes = 0;
    Starts tags{&look.startTags}, comments{&look.comments}, sections{&look.sections},
        instructions{&look.instructions}, texts{&look.texts};
    const auto failed = [&](const QString &message, bool limit) -> std::optional<XmlLoadError> {
        // What is looked at ahead decides first, wherever it stands: the
        // reader never reaches a piece that was refused.
        if (!look.lookTo(text.size))
            return refused();
        document.nodes.clear();
        return XmlLoadError{message, readerPlace(reader), limit};
    };
    for (;;) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (reader.error() == QXmlStreamReader::PrematureEndOfDocumentError && given < content.size()) {
            const qint64 end = qMin(given + Piece, qint64(content.size()));
            if (!look.lookTo(end))
                return refused();
            reader.addData(QByteArray::fromRawData(content.constData() + given, end - given));
            given = end;
            continue;
        }
        if (reader.hasError())
            return failed(reader.errorString(), false);
        switch (token) {
        case QXmlStreamReader::StartElement: {
            if (++depth > MaxXmlDepth)
                return failed(QStringLiteral("elements nested deeper than %1 levels").arg(MaxXmlDepth), true);
            nodes += 1 + reader.attributes().size() + reader.namespaceDeclarations().size();
            const XmlPlace end = readerPlace(reader);
            const int index = tree.add(XmlNodeKind::Element, end);
            XmlNodeRecord &element = document.nodes[index];
            element.name = shared.get(reader.qualifiedName());
            element.start = startBefore(tags, end);
            const QXmlStreamAttributes attributes = reader.attributes();
            element.attributes.reserve(attributes.size());
            for (const QXmlStreamAttribute &attribute : attributes) {
                const QStringView value = attribute.value();
                element.attributes.append({shared.get(attribute.qualifiedName()),
                                           !value.isEmpty() && value.size() <= SharedValueLength ? shared.get(value) : value.toString()});
            }
            tree.current = index;
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            tree.current = document.nodes.at(tree.current).parent;
            break;
        case QXmlStreamReader::DTD:
            // One document type, before the root element, as the DOM took it.
            if (!document.documentElement().isNull())
                return failed(QStringLiteral("Unexpected token"), false);
            if (doctypes++)
                return failed(QStringLiteral("Multiple DTD sections are not allowed"), false);
            nodes += 1 + reader.entityDeclarations().size() + reader.notationDeclarations().size();
            break;
        case QXmlStreamReader::Characters:
            ++nodes;
            // Texts of white space alone are layout, not content.
            if (!reader.isWhitespace() && (reader.isCDATA() || !reader.text().trimmed().isEmpty())) {
                const XmlPlace end = readerPlace(reader);
                const int index = tree.add(reader.isCDATA() ? XmlNodeKind::CData : XmlNodeKind::Text, end);
                document.nodes[index].value = reader.text().toString();
                document.nodes[index].start = startBefore(reader.isCDATA() ? sections : texts, end);
            }
            break;
        case QXmlStreamReader::Comment: {
            ++nodes;
            const XmlPlace end = readerPlace(reader);
            const int index = tree.add(XmlNodeKind::Comment, end);
            document.nodes[index].value = reader.text().toString();
            document.nodes[index].start = startBefore(comments, end);
            break;
        }
        case QXmlStreamReader::ProcessingInstruction: {
            ++nodes;
            const XmlPlace end = readerPlace(reader);
            const int index = tree.add(XmlNodeKind::ProcessingInstruction, end);
            document.nodes[index].start = startBefore(instructions, end);
            document.nodes[index].name = reader.processingInstructionTarget().toString();
            document.nodes[index].value = reader.processingInstructionData().toString();
            break;
        }
        case QXmlStreamReader::EntityReference:
            // An entity the reader could not expand: one that the document
            // does not define, which would be dropped without a word.
            return failed(QStringLiteral("reference to the entity '%1', which the document does not define")
                              .arg(reader.name().toString()),
                          true);
        default:
            break;
        }
        if (nodes > MaxXmlNodes)
            return failed(QStringLiteral("more than %1 nodes in the document").arg(MaxXmlNodes), true);
        if (token == QXmlStreamReader::EndDocument)
            break;
    }
    return std::nullopt;
}

// ---- Nodes ----------------------------------------------------------------

XmlNodeKind XmlNode::kind() const
{
    return isNull() ? XmlNodeKind::Document : record().kind;
}

const XmlNodeRecord &XmlNode::record() const
{
    return document->nodes.at(index);
}

XmlElement XmlNode::toElement() const
{
    return isElement() ? XmlElement(document, index) : XmlElement();
}

QString XmlNode::nodeName() const
{
    switch (kind()) {
    case XmlNodeKind::Element:
        return record().name;
    case XmlNodeKind::Text:
        return QStringLiteral("#text");
    case XmlNodeKind::CData:
        return QStringLiteral("#cdata-section");
    case XmlNodeKind::Comment:
        return QStringLiteral("#comment");
    case XmlNodeKind::ProcessingInstruction:
        return record().name;
    case XmlNodeKind::Document:
        break;
    }
    return isNull() ? QString() : QStringLiteral("#document");
}

QString XmlNode::nodeValue() const
{
    return isNull() || isElement() ? QString() : record().value;
}

XmlNode XmlNode::firstChild() const
{
    return isNull() ? XmlNode() : XmlNode(document, record().firstChild);
}

XmlNode XmlNode::nextSibling() const
{
    return isNull() ? XmlNode() : XmlNode(document, record().next);
}

XmlNode XmlNode::parentNode() const
{
    return isNull() ? XmlNode() : XmlNode(document, record().parent);
}

int XmlNode::lineNumber() const
{
    return isNull() ? -1 : record().readerPlace.line;
}

int XmlNode::columnNumber() const
{
    return isNull() ? -1 : record().readerPlace.column;
}

XmlPlace XmlNode::place() const
{
    if (isNull() || index == 0)
        return {};
    return record().start;
}

QString XmlElement::tagName() const
{
    return isNull() ? QString() : record().name;
}

int XmlElement::attributeIndex(const QString &name) const
{
    if (isNull())
        return -1;
    // Readers ask for every attribute an element may have, most of them
    // absent: names that differ in length or first character are told
    // apart before their characters are compared.
    const QVector<XmlAttribute> &attributes = record().attributes;
    const qsizetype size = name.size();
    const QChar *const characters = name.constData();
    for (int i = 0; i < attributes.size(); ++i) {
        const QString &candidate = attributes.at(i).name;
        if (candidate.size() != size)
            continue;
        const QChar *const other = candidate.constData();
        if (size == 0 || other == characters
            || (other[0] == characters[0] && std::memcmp(other, characters, size_t(size) * sizeof(QChar)) == 0))
            return i;
    }
    return -1;
}

std::optional<QString> XmlElement::attributeValue(const QString &name) const
{
    const int index = attributeIndex(name);
    if (index < 0)
        return std::nullopt;
    return record().attributes.at(index).value;
}

bool XmlElement::hasAttribute(const QString &name) const
{
    return attributeValue(name).has_value();
}

QString XmlElement::attribute(const QString &name, const QString &defaultValue) const
{
    return attributeValue(name).value_or(defaultValue);
}

const QVector<XmlAttribute> &XmlElement::attributes() const
{
    static const QVector<XmlAttribute> none;
    return isNull() ? none : record().attributes;
}

XmlElement XmlElement::firstChildElement(const QString &name) const
{
    for (XmlNode child = firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement() && (name.isEmpty() || child.nodeName() == name))
            return child.toElement();
    }
    return XmlElement();
}

XmlElement XmlElement::nextSiblingElement(const QString &name) const
{
    for (XmlNode sibling = nextSibling(); !sibling.isNull(); sibling = sibling.nextSibling()) {
        if (sibling.isElement() && (name.isEmpty() || sibling.nodeName() == name))
            return sibling.toElement();
    }
    return XmlElement();
}

namespace {

void collectByName(const XmlElement &element, const QString &name, QVector<XmlElement> &found)
{
    for (XmlElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() == name)
            found.append(child);
        collectByName(child, name, found);
    }
}

void collectText(const XmlNode &node, QString &text)
{
    for (XmlNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isText())
            text += child.nodeValue();
        else if (child.isElement())
            collectText(child, text);
    }
}

} // namespace

QVector<XmlElement> XmlElement::elementsByTagName(const QString &name) const
{
    QVector<XmlElement> found;
    if (!isNull())
        collectByName(*this, name, found);
    return found;
}

QString XmlElement::text() const
{
    QString text;
    if (!isNull())
        collectText(*this, text);
    return text;
}

XmlElement XmlDocument::documentElement() const
{
    if (nodes.isEmpty())
        return XmlElement();
    for (int child = nodes.at(0).firstChild; child >= 0; child = nodes.at(child).next) {
        if (nodes.at(child).kind == XmlNodeKind::Element)
            return XmlElement(this, child);
    }
    return XmlElement();
}
