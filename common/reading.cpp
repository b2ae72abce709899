#include "reading.h"

#include "numbers.h"

#include "xmldocument.h"

#include <optional>

namespace {

quint64 key(const XmlNode &node)
{
    return quint64(quint32(node.key()));
}

// The positions of an element's attributes whose reading a bit keeps.
constexpr int AttributeBits = 64;

// What was read of the node, made on first use.
DocumentReading::NodeRead &nodeRead(DocumentReading &reading, quint64 place)
{
    if (place >= reading.nodes.size())
        reading.nodes.resize(place + 1);
    return reading.nodes[place];
}

// What was read of the node; nothing for a node of which nothing was.
DocumentReading::NodeRead readOf(const DocumentReading &reading, quint64 place)
{
    return place < reading.nodes.size() ? reading.nodes[place] : DocumentReading::NodeRead();
}

// An attribute of an element, by its position there.
quint64 attributeKey(quint64 element, int index)
{
    return (element << 16) | quint64(quint16(index));
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A text as a diagnostic quotes it: short, on one line.
QString quoted(const QString &text)
{
    QString line = text.simplified();
    if (line.size() > 40)
        line = line.left(37) + QStringLiteral("...");
    return QLatin1Char('\'') + line + QLatin1Char('\'');
}

// The attributes of an element that the reader did not read, sorted by
// name, as they always have been. Namespace declarations and the schema location are for editors.
QStringList unreadAttributes(const DocumentReading &reading, const XmlElement &element, quint64 place)
{
    QStringList names;
    const QVector<XmlAttribute> &attributes = element.attributes();
    // Most elements have had all their attributes read: counted, not listed.
    const DocumentReading::NodeRead read = readOf(reading, place);
    if (attributes.size() == read.attributeCount)
        return names;
    for (int i = 0; i < attributes.size(); ++i) {
        const QString &name = attributes.at(i).name;
        const bool attributeRead = i < AttributeBits ? (read.firstAttributes >> i) & 1
                                                     : reading.laterAttributes.contains(attributeKey(place, i));
        if (!attributeRead && !name.startsWith(QLatin1String("xmlns"))
            && !name.startsWith(QLatin1String("xsi:")))
            names.append(name);
    }
    names.sort();
    return names;
}

// Whether the reader took an element below this one: some elements are
// looked for at any depth, through elements the reader does not know.
bool holdsReadElement(const DocumentReading &reading, const XmlElement &element)
{
    for (XmlElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (readOf(reading, key(child)).element || holdsReadElement(reading, child))
            return true;
    }
    return false;
}

void warnUnreadContent(DocumentReading &reading, const XmlElement &element)
{
    const quint64 place = key(element);
    if (!readOf(reading, place).element) {
        const XmlNode parent = element.parentNode();
        const QString where = parent.isElement() ? QStringLiteral("element %1 in %2").arg(tag(element), tag(parent.toElement()))
                                                 : QStringLiteral("element %1").arg(tag(element));
        if (!holdsReadElement(reading, element)) {
            warn(reading, element, where + QStringLiteral(" is not read"));
            return;
        }
        // A wrapper: its name, attributes and text are passed over, what is
        // read inside it counts as its parent's, and the rest is reported.
        warn(reading, element,
             where + QStringLiteral(" is not read; what is read inside it counts as if it stood in %1")
                         .arg(parent.isElement() ? tag(parent.toElement()) : QStringLiteral("its place")));
        for (XmlElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
            warnUnreadContent(reading, child);
        return;
    }
    for (const QString &name : unreadAttributes(reading, element, place))
        warn(reading, element, QStringLiteral("attribute '%1' of %2 is not read").arg(name, tag(element)));
    const bool textRead = readOf(reading, place).text;
    for (XmlNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement())
            warnUnreadContent(reading, child.toElement());
        else if (child.isText() && !textRead && !child.nodeValue().trimmed().isEmpty())
            warn(reading, element, QStringLiteral("text %1 in %2 is not read").arg(quoted(child.nodeValue()), tag(element)));
    }
}

} // namespace

void warn(DocumentReading &reading, const XmlNode &node, const QString &text)
{
    reading.diagnostics.append(diagnosticAt(Severity::Warning, reading.file, node, text));
}

void warn(DocumentReading &reading, const ElementPlace &place, const QString &text)
{
    Diagnostic diagnostic;
    diagnostic.severity = Severity::Warning;
    diagnostic.file = reading.file;
    if (place.line > 0)
        diagnostic.place = {place.line, place.column};
    diagnostic.text = text;
    reading.diagnostics.append(diagnostic);
}

void note(DocumentReading &reading, const XmlNode &node, const QString &text)
{
    reading.diagnostics.append(diagnosticAt(Severity::Note, reading.file, node, text));
}

QString tag(const XmlElement &element)
{
    return QLatin1Char('<') + element.tagName() + QLatin1Char('>');
}

void markRead(DocumentReading &reading, const XmlElement &element)
{
    // An element that is not there (an optional one, absent) leaves no trace.
    if (!element.isNull())
        nodeRead(reading, key(element)).element = true;
}

namespace {

// The attribute's text, which counts as read, or nothing when the element
// does not have it: only what is there can be left unread, so an absent
// attribute costs one look-up.
std::optional<QString> presentAttribute(DocumentReading &reading, const XmlElement &element, const QString &name)
{
    const int index = element.attributeIndex(name);
    if (index < 0)
        return std::nullopt;
    const quint64 place = key(element);
    DocumentReading::NodeRead &read = nodeRead(reading, place);
    bool first = false;
    if (index < AttributeBits) {
        const quint64 bit = quint64(1) << index;
        first = !(read.firstAttributes & bit);
        read.firstAttributes |= bit;
    } else {
        const qsizetype known = reading.laterAttributes.size();
        reading.laterAttributes.insert(attributeKey(place, index));
        first = reading.laterAttributes.size() != known;
    }
    if (first)
        ++read.attributeCount;
    return element.attributes().at(index).value;
}

} // namespace

QString readAttribute(DocumentReading &reading, const XmlElement &element, const QString &name,
                      const QString &defaultValue)
{
    return presentAttribute(reading, element, name).value_or(defaultValue);
}

QString readText(DocumentReading &reading, const XmlElement &element)
{
    if (!element.isNull())
        nodeRead(reading, key(element)).text = true;
    return element.text();
}

int readNumber(DocumentReading &reading, const XmlElement &element, const QString &name,
               const QString &defaultValue, NumberForm form)
{
    const std::optional<QString> present = presentAttribute(reading, element, name);
    const QString text = present.value_or(defaultValue);
    bool ok = false;
    const int value = form == NumberForm::C ? cNumber(text, &ok) : decimalNumber(text, &ok);
    if (!ok && present) {
        const QString kind = form == NumberForm::C ? QStringLiteral("a number") : QStringLiteral("a decimal number");
        warn(reading, element, QStringLiteral("attribute '%1' of %2 is %3, not %4 that fits in 32 bits: taken as 0")
                                   .arg(name, tag(element), quoted(text), kind));
    }
    return value;
}

namespace {

void warnNotAWord(DocumentReading &reading, const XmlElement &element, const QString &name, const QString &text,
                  const QStringList &words, const QString &takenAs)
{
    warn(reading, element, QStringLiteral("attribute '%1' of %2 is %3, not one of %4: %5")
                               .arg(name, tag(element), quoted(text), words.join(QStringLiteral(", ")), takenAs));
}

} // namespace

QString readWord(DocumentReading &reading, const XmlElement &element, const QString &name,
                 const QString &defaultValue, const QStringList &words, const QString &takenAs)
{
    const std::optional<QString> present = presentAttribute(reading, element, name);
    if (!present)
        return defaultValue;
    if (!words.contains(*present))
        warnNotAWord(reading, element, name, *present, words, takenAs);
    return *present;
}

bool readBoolean(DocumentReading &reading, const XmlElement &element, const QString &name)
{
    // Every element is asked for each of its possible flags: most are absent.
    const std::optional<QString> present = presentAttribute(reading, element, name);
    if (!present)
        return false;
    if (*present == QLatin1String("true"))
        return true;
    if (*present != QLatin1String("false"))
        warnNotAWord(reading, element, name, *present, {QStringLiteral("true"), QStringLiteral("false")},
                     QStringLiteral("taken as false"));
    return false;
}

void warnRange(DocumentReading &reading, const XmlElement &element, const QString &name, int value, int min,
               int max, const QString &stored)
{
    if (value < min || value > max)
        warn(reading, element, QStringLiteral("attribute '%1' of %2 is %3, outside %4 to %5: %6")
                                   .arg(name, tag(element))
                                   .arg(value)
                                   .arg(min)
                                   .arg(max)
                                   .arg(stored));
}

QByteArray readHexText(DocumentReading &reading, const XmlNode &node, const QString &text)
{
    HexTextShape shape;
    const QByteArray bytes = hexTextBytes(text, &shape);
    // The characters skipped, each once, are looked for only in text that has them.
    QString skipped;
    if (shape.strayCharacters) {
        for (QChar c : text) {
            if (!isHexDigit(c) && !isHexByteSeparator(c) && !skipped.contains(c))
                skipped += c;
        }
    }
    if (!skipped.isEmpty()) {
        QStringList characters;
        for (QChar c : skipped.left(MaxListedCharacters))
            characters.append(QLatin1Char('\'') + c + QLatin1Char('\''));
        QString listed = characters.join(QStringLiteral(", "));
        if (skipped.size() > MaxListedCharacters)
            listed += QLatin1Char(' ') + countedRest(skipped.size() - MaxListedCharacters);
        warn(reading, node, QStringLiteral("hex text %1 gives the bytes %2: the %3 %4 skipped")
                                .arg(quoted(text), bytes.isEmpty() ? QStringLiteral("(none)") : hexWords(bytes),
                                     listed, skipped.size() == 1 ? QStringLiteral("is") : QStringLiteral("are")));
    } else if (shape.digits % 2) {
        warn(reading, node, QStringLiteral("hex text %1 has an odd number of digits: it gives the bytes %2")
                                .arg(quoted(text), hexWords(bytes)));
    }
    return bytes;
}

void warnUnread(DocumentReading &reading, const XmlElement &root)
{
    if (!root.isNull())
        warnUnreadContent(reading, root);
}

QString hexWords(const QByteArray &bytes)
{
    QString words = QString::fromLatin1(bytes.left(MaxQuotedBytes).toHex(' ').toUpper());
    if (bytes.size() > MaxQuotedBytes)
        words += QLatin1Char(' ') + countedRest(bytes.size() - MaxQuotedBytes);
    return words;
}
