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
// character can be taken for one. Any other encoding is decoded first, once,
// and the reader is given that text.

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

// ---- The document's encoding ----------------------------------------------
//
// The document is decoded once, and the look-ahead, the places and the
// reader all work on that one text. Its encoding is found as XML finds it:
// a byte order mark, or the zero bytes around a first '<' that the reader
// recognises, decide; otherwise the XML declaration ("<?xml" and a blank at
// the very start) names it, and without one the document is UTF-8.

// The encoding the document's first bytes mark: a byte order mark, or a
// first '<' in UTF-16 or UTF-32.
std::optional<QStringConverter::Encoding> markedEncoding(const QByteArray &content)
{
    const auto starts = [&content](const char *bytes, int size) {
        return content.size() >= size && std::memcmp(content.constData(), bytes, size_t(size)) == 0;
    };
    if (starts("\0\0\xFE\xFF", 4) || starts("\0\0\0<", 4))
        return QStringConverter::Utf32BE;
    if (starts("\xFF\xFE\0\0", 4) || starts("<\0\0\0", 4))
        return QStringConverter::Utf32LE;
    if (starts("\xEF\xBB\xBF", 3))
        return QStringConverter::Utf8;
    if (starts("\xFE\xFF", 2) || starts("\0<", 2))
        return QStringConverter::Utf16BE;
    if (starts("\xFF\xFE", 2) || starts("<\0", 2))
        return QStringConverter::Utf16LE;
    return std::nullopt;
}

bool isBlank(char32_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The encoding that the XML declaration at the head of `text` names; empty
// without a declaration or an encoding in it.
QString declaredEncoding(QStringView text)
{
    if (!text.startsWith(QLatin1String("<?xml")) || text.size() < 6 || !isBlank(text.at(5).unicode()))
        return QString();
    const qsizetype end = text.indexOf(QLatin1String("?>"));
    if (end < 0)
        return QString();
    const QStringView declaration = text.first(end);
    qsizetype i = 5;
    const auto skipBlanks = [&]() {
        while (i < declaration.size() && isBlank(declaration.at(i).unicode()))
            ++i;
    };
    // Its pseudo-attributes in turn: name, '=', a quoted value.
    for (;;) {
        skipBlanks();
        const qsizetype name = i;
        while (i < declaration.size() && !isBlank(declaration.at(i).unicode()) && declaration.at(i) != u'=')
            ++i;
        const QStringView key = declaration.sliced(name, i - name);
        skipBlanks();
        if (key.isEmpty() || i >= declaration.size() || declaration.at(i) != u'=')
            return QString();
        ++i;
        skipBlanks();
        if (i >= declaration.size() || (declaration.at(i) != u'"' && declaration.at(i) != u'\''))
            return QString();
        const qsizetype close = declaration.indexOf(declaration.at(i), i + 1);
        if (close < 0)
            return QString();
        if (key == QLatin1String("encoding"))
            return declaration.sliced(i + 1, close - i - 1).toString();
        i = close + 1;
    }
}

// The position of the first character of `bytes` that the UTF-8 decoder
// refuses, or the size when there is none. A sequence cut short by the end
// of the document is refused too: the reader's decoder would wait for the
// rest of it and drop it without a word.
qsizetype firstInvalidUtf8In(const uchar *bytes, qsizetype size)
{
    qsizetype i = 0;
    while (i < size) {
        // Eight bytes of ASCII at once.
        if (size - i >= 8) {
            quint64 word;
            std::memcpy(&word, bytes + i, sizeof word);
            if (!(word & 0x8080808080808080ULL)) {
                i += 8;
                continue;
            }
        }
        const uchar lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The well-formed sequences: the second byte's range depends on the
        // lead (no overlong forms, no surrogates, nothing past U+10FFFF).
        int length = 0;
        uchar low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return i;
        }
        for (int k = 1; k < length; ++k) {
            if (i + k >= size)
                return i;
            const uchar c = bytes[i + k];
            if (k == 1 ? (c < low || c > high) : (c & 0xC0) != 0x80)
                return i;
        }
        i += length;
    }
    return size;
}

// Decodes `bytes`; `valid` is set to the position in the text of the first
// character the decoder refuses (at the latest: where it cannot be told
// exactly, the start of the piece that holds it), or the text's size.
QString decodeAll(const QByteArray &name, QStringConverter::Encoding encoding, QByteArrayView bytes, qsizetype &valid)
{
    const auto make = [&]() { return name.isEmpty() ? QStringDecoder(encoding) : QStringDecoder(name.constData()); };
    QStringDecoder decoder = make();
    QString text = decoder.decode(bytes);
    valid = text.size();
    if (!decoder.hasError())
        return text;
    // Where the first refusal is: a piece at a time to the one that holds
    // it, then that piece a byte at a time.
    constexpr qsizetype Chunk = 4096;
    QStringDecoder pieces = make();
    qsizetype at = 0;
    for (; at < bytes.size(); at += Chunk) {
        const QString piece = pieces.decode(bytes.sliced(at, qMin(Chunk, bytes.size() - at)));
        if (pieces.hasError())
            break;
    }
    at = qMin(at, bytes.size());
    QStringDecoder bytewise = make();
    const QString before = bytewise.decode(bytes.first(at));
    qsizetype decoded = before.size();
    // Should no piece show the refusal on its own, it is not past the
    // piece's start: never later than where the decoder refused.
    valid = decoded;
    for (qsizetype k = at; k < bytes.size(); ++k) {
        const QString out = bytewise.decode(bytes.sliced(k, 1));
        if (bytewise.hasError()) {
            const qsizetype replacement = out.indexOf(QChar(QChar::ReplacementCharacter));
            valid = decoded + qMax<qsizetype>(replacement, 0);
            break;
        }
        decoded += out.size();
    }
    return text;
}

// The position of the first surrogate that is not half of a pair, or the
// text's size: the UTF-16 and UTF-32 decoders let such a unit through (and
// make them of UTF-32 values past U+10FFFF), and the reader would take it
// for a '?'.
qsizetype firstUnpairedSurrogate(const QString &text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (!c.isSurrogate())
            continue;
        if (c.isLowSurrogate() || i + 1 >= size || !text.at(i + 1).isLowSurrogate())
            return i;
        ++i;
    }
    return size;
}

// Where, in the text decoded from `content`, the first unit of UTF-16 or
// UTF-32 that no character is stands, or the text's size: what the decoders
// let through. A UTF-32 value past U+10FFFF or of a surrogate is turned into
// other characters, and a unit cut short by the end of the document is
// dropped; such a unit is put at the end of the text as U+FFFD, so that it
// stands in the text to be refused.
bool isUtf32(QStringConverter::Encoding encoding)
{
    return encoding == QStringConverter::Utf32LE || encoding == QStringConverter::Utf32BE;
}

// How many bytes the byte order mark of a UTF-16 or UTF-32 document takes:
// none where the zero bytes around its first '<' marked it.
qsizetype markLength(const QByteArray &content, QStringConverter::Encoding encoding)
{
    const auto starts = [&content](const char *bytes, int size) {
        return content.size() >= size && std::memcmp(content.constData(), bytes, size_t(size)) == 0;
    };
    if (isUtf32(encoding))
        return starts("\0\0\xFE\xFF", 4) || starts("\xFF\xFE\0\0", 4) ? 4 : 0;
    return starts("\xFE\xFF", 2) || starts("\xFF\xFE", 2) ? 2 : 0;
}

qsizetype firstUndecodedUnit(const QByteArray &content, QStringConverter::Encoding encoding, QString &text)
{
    const bool wide = isUtf32(encoding);
    const bool big = encoding == QStringConverter::Utf32BE || encoding == QStringConverter::Utf16BE;
    const qsizetype unit = wide ? 4 : 2;
    const qsizetype mark = markLength(content, encoding);
    const qsizetype units = (content.size() - mark) / unit;
    if (wide) {
        const uchar *p = reinterpret_cast<const uchar *>(content.constData()) + mark;
        qsizetype at = 0;
        for (qsizetype k = 0; k < units; ++k, p += 4) {
            const quint32 value = big ? quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]
                                      : quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0];
            if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
                return qMin(at, text.size());
            at += value >= 0x10000 ? 2 : 1;
        }
    }
    if ((content.size() - mark) % unit) {
        text += QChar(QChar::ReplacementCharacter);
        return text.size() - 1;
    }
    return text.size();
}

// How the document reaches the reader.
enum class Feed : quint8 {
    Utf8,    // its bytes: UTF-8, the reader locked to it
    Decoded, // the decoded text, the reader locked to it
    Raw,     // its first bytes as they are, for the reader to refuse: the
             // declaration of an encoding that cannot be decoded, or a
             // document too short to decode
};

struct DocumentText {
    Feed feed = Feed::Utf8;
    QString decoded;
    // How much of the text (bytes of UTF-8 or decoded units) the reader is
    // given: up to the first character that cannot be decoded.
    qsizetype valid = 0;
    // Raw: how many bytes the reader is given (never any the limits have not
    // looked at, so only a declaration or a document shorter than four
    // bytes), and the encoding the declaration names.
    qsizetype raw = 0;
    QString declared;
};

// A declared encoding that the reader cannot decode is the reader's to
// refuse, at its declaration.
bool undecodable(const QString &name)
{
    return !name.isEmpty() && !QStringDecoder(name.toUtf8().constData()).isValid();
}

DocumentText documentText(const QByteArray &content)
{
    DocumentText text;
    // The reader waits for four bytes before it decodes any, and ends a
    // shorter document as premature itself.
    if (content.size() < 4) {
        text.feed = Feed::Raw;
        text.raw = content.size();
        return text;
    }
    const std::optional<QStringConverter::Encoding> marked = markedEncoding(content);
    if (marked && *marked != QStringConverter::Utf8) {
        // The mark decides, whatever encoding a declaration names.
        text.feed = Feed::Decoded;
        text.decoded = decodeAll(QByteArray(), *marked, content, text.valid);
        text.valid = qMin(text.valid, firstUnpairedSurrogate(text.decoded));
        text.valid = qMin(text.valid, firstUndecodedUnit(content, *marked, text.decoded));
        const QString name = declaredEncoding(text.decoded);
        if (undecodable(name)) {
            // The declaration, in the bytes of the marked encoding.
            const qsizetype end = text.decoded.indexOf(QLatin1String("?>")) + 2;
            text.feed = Feed::Raw;
            QStringEncoder encoder(*marked);
            text.raw = markLength(content, *marked)
                       + QByteArray(encoder.encode(QStringView(text.decoded).first(end))).size();
            text.declared = name;
        }
        return text;
    }
    // The ASCII family: a declaration is read in bytes, up to its end.
    const qsizetype from = marked ? 3 : 0;
    const bool declared = QByteArrayView(content).sliced(from).startsWith("<?xml");
    const qsizetype close = declared ? content.indexOf("?>", from) : -1;
    const qsizetype head = close < 0 ? 0 : close + 2;
    const QString declaration = QString::fromUtf8(content.constData() + from, head - from);
    const QString name = declaredEncoding(declaration);
    if (undecodable(name)) {
        text.feed = Feed::Raw;
        text.raw = head;
        text.declared = name;
        return text;
    }
    const QByteArray encoding = name.toUtf8();
    const std::optional<QStringConverter::Encoding> named = QStringConverter::encodingForName(encoding.constData());
    if (marked || name.isEmpty() || named == QStringConverter::Utf8) {
        text.valid = firstInvalidUtf8In(reinterpret_cast<const uchar *>(content.constData()), content.size());
        return text;
    }
    // A declaration in ASCII cannot name UTF-16 or UTF-32 (their own
    // declarations are in their own bytes): what follows it is taken for no
    // encoding at all, and cannot be decoded from its first byte.
    if (named && *named != QStringConverter::Latin1 && *named != QStringConverter::System) {
        text.valid = qMin<qsizetype>(head, firstInvalidUtf8In(reinterpret_cast<const uchar *>(content.constData()), head));
        return text;
    }
    // Its declaration in ASCII, the rest in the encoding it names.
    text.feed = Feed::Decoded;
    qsizetype valid = 0;
    const QString rest = decodeAll(encoding, QStringConverter::Utf8, QByteArrayView(content).sliced(head), valid);
    const qsizetype declarationValid = firstInvalidUtf8In(reinterpret_cast<const uchar *>(content.constData()), head);
    text.decoded = declaration + rest;
    text.valid = declarationValid < head ? QString::fromUtf8(content.constData(), declarationValid).size()
                                         : declaration.size() + qMin(valid, firstUnpairedSurrogate(rest));
    return text;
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
    // How far the text has been looked at: past every construct that
    // begins before the end asked for, however long.
    qint64 reached() const { return i; }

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
            } else if (subset && text.startsWith(j, "<?")) {
                // A processing instruction, skipped whole as the reader
                // skips it: a quote in it opens no literal.
                j = text.past(j + 2, "?>");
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

// The reader is given the text a piece at a time, the look-ahead looking at
// each piece first.
constexpr qint64 Piece = 1 << 16;

const char *const IncorrectlyEncoded = "Encountered incorrectly encoded content.";

} // namespace

qsizetype firstInvalidUtf8(QByteArrayView bytes)
{
    return firstInvalidUtf8In(reinterpret_cast<const uchar *>(bytes.data()), bytes.size());
}

QString diagnosticText(const XmlLoadError &error)
{
    return error.message.startsWith(QLatin1Char(' ')) ? QStringLiteral("''") + error.message : error.message;
}

std::optional<XmlLoadError> loadXmlDocument(const QByteArray &content, XmlDocument &document)
{
    const DocumentText source = documentText(content);
    // The text the look-ahead and the reader read, up to its first character
    // that cannot be decoded; `whole` is its length with the rest.
    Units text;
    qint64 whole = 0;
    if (source.feed == Feed::Decoded) {
        text.chars = source.decoded.constData();
        text.size = source.valid;
        whole = source.decoded.size();
    } else if (source.feed == Feed::Utf8) {
        text.bytes = reinterpret_cast<const uchar *>(content.constData());
        text.size = source.valid;
        whole = content.size();
    }

    MarkupLook look(text);
    const auto refused = [&look, &document]() {
        document.nodes.clear();
        return XmlLoadError{look.refusal.message, look.placeOf(look.refusal.position), true};
    };

    QXmlStreamReader reader;
    reader.setNamespaceProcessing(false);
    if (source.feed == Feed::Raw) {
        // The reader reads the declaration, and refuses the encoding it names
        // before anything else; it is given nothing beyond it.
        reader.addData(content.left(source.raw));
    } else if (source.feed == Feed::Decoded) {
        // A text locks the reader to UTF-8: the document is decoded here,
        // and its declaration's encoding no longer decides. The mark it is
        // given is the one its decoder skips, so that a U+FEFF that begins
        // the document's own text stays a character.
        reader.addData(QString(QChar(QChar::ByteOrderMark)));
    } else {
        // The same lock for bytes of UTF-8, which may begin with their own mark.
        reader.addData(QString());
    }
    const auto feed = [&](qint64 from, qint64 to) {
        if (text.bytes)
            reader.addData(QByteArray::fromRawData(content.constData() + from, to - from));
        else
            reader.addData(QString::fromRawData(text.chars + from, to - from));
    };
    TreeBuilder tree(document);
    SharedStrings shared;
    qint64 given = 0;
    // Whether the reader read a node since it was last given a piece. It
    // reads an unfinished node again from its start with every piece: when
    // a piece ends within a node, the next one reaches past the node's end
    // as far as it has been looked at, and at least doubles, so that a
    // node of any length is read in time linear in it.
    bool progressed = true;
    qint64 piece = Piece;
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
    // A character that cannot be decoded, once the reader has read all that
    // comes before it: its own place.
    const auto badlyEncoded = [&]() -> std::optional<XmlLoadError> {
        if (!look.lookTo(text.size))
            return refused();
        document.nodes.clear();
        return XmlLoadError{QString::fromLatin1(IncorrectlyEncoded), look.placeOf(text.size), false};
    };
    const auto give = [&](qint64 end) {
        // A surrogate pair stays whole in one piece.
        if (!text.bytes && end < text.size && text.chars[end - 1].isHighSurrogate())
            ++end;
        if (!look.lookTo(end))
            return false;
        feed(given, end);
        given = end;
        return true;
    };
    for (;;) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (reader.error() == QXmlStreamReader::PrematureEndOfDocumentError && given < text.size) {
            piece = progressed ? Piece : qMax(2 * piece, look.reached() - given);
            progressed = false;
            if (!give(qMin(given + piece, text.size)))
                return refused();
            continue;
        }
        if (reader.error() == QXmlStreamReader::PrematureEndOfDocumentError && text.size < whole)
            return badlyEncoded();
        // A declaration the reader took although no decoder knows the
        // encoding it names as written (a character reference in the name,
        // which XML does not allow there): the rest is never given to it.
        if (reader.error() == QXmlStreamReader::PrematureEndOfDocumentError && source.feed == Feed::Raw
            && source.raw < content.size())
            return failed(QStringLiteral("%1 is an invalid encoding name.").arg(source.declared), false);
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
            // Past the root element the reader ends the document where its
            // text runs out: it is given the rest at once, so that what
            // follows is read, not dropped.
            if (depth == 0 && given < text.size && !give(text.size))
                return refused();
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
            return text.size < whole ? badlyEncoded() : std::nullopt;
        progressed = true;
    }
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
