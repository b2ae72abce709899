#include "diagnostics.h"

#include <algorithm>

namespace {

const char *severityWord(Severity severity)
{
    switch (severity) {
    case Severity::Error:
        return "error";
    case Severity::Warning:
        return "warning";
    case Severity::Note:
        return "note";
    }
    return "error";
}

} // namespace

bool isControlCharacter(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

QString escapeControls(const QString &text)
{
    if (std::none_of(text.cbegin(), text.cend(), isControlCharacter))
        return text;
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (QChar c : text) {
        if (!isControlCharacter(c)) {
            escaped += c;
            continue;
        }
        switch (c.unicode()) {
        case '\t':
            escaped += QLatin1String("\\t");
            break;
        case '\n':
            escaped += QLatin1String("\\n");
            break;
        case '\r':
            escaped += QLatin1String("\\r");
            break;
        default:
            escaped += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        }
    }
    return escaped;
}

Diagnostic diagnosticAt(Severity severity, const QString &file, const QDomNode &node, const QString &text)
{
    Diagnostic diagnostic;
    diagnostic.severity = severity;
    diagnostic.file = file;
    if (!node.isNull() && node.lineNumber() > 0)
        diagnostic.place = {node.lineNumber(), node.columnNumber()};
    diagnostic.text = text;
    return diagnostic;
}

Diagnostic errorDiagnostic(const Error &error, const QString &file)
{
    Diagnostic diagnostic;
    diagnostic.severity = Severity::Error;
    diagnostic.file = error.file.isEmpty() ? file : error.file;
    if (error.line > 0)
        diagnostic.place = {error.line, error.column};
    diagnostic.exactPlace = error.exactPlace;
    if (!error.detail.isEmpty()) {
        diagnostic.text = error.detail;
    } else {
        const QString text = QString::fromUtf8(error.text).trimmed();
        diagnostic.text = text.left(text.indexOf(QLatin1Char('\n')));
    }
    return diagnostic;
}

SourceText::SourceText(const QByteArray &content) : bytes(content)
{
    // Lines end as the XML reader ends them: at a line feed, at a carriage
    // return and line feed, and at a carriage return alone. The offsets are
    // of bytes: the document is not decoded whole, which for a large one
    // would take twice its size again.
    lineStarts.append(0);
    const qsizetype size = bytes.size();
    const char *data = bytes.constData();
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == '\n' || (data[i] == '\r' && (i + 1 == size || data[i + 1] != '\n')))
            lineStarts.append(i + 1);
    }
}

Place SourceText::startTag(Place endOfTag) const
{
    if (endOfTag.line < 1 || endOfTag.line > lineStarts.size() || endOfTag.column < 1)
        return endOfTag;
    // The reader counts columns in UTF-16 code units: the line is decoded
    // to find the byte of the tag's '>'.
    const qsizetype lineStart = lineStarts.at(endOfTag.line - 1);
    const qsizetype lineEnd = endOfTag.line < lineStarts.size() ? lineStarts.at(endOfTag.line) : bytes.size();
    const QString line = QString::fromUtf8(bytes.constData() + lineStart, lineEnd - lineStart);
    if (endOfTag.column > line.size())
        return endOfTag;
    const qsizetype end = lineStart + line.left(endOfTag.column - 1).toUtf8().size();
    // '<' is one byte in UTF-8 and stands inside no other character.
    const qsizetype open = bytes.lastIndexOf('<', end);
    if (open < 0)
        return endOfTag;
    const auto found = std::upper_bound(lineStarts.cbegin(), lineStarts.cend(), open) - lineStarts.cbegin();
    const qsizetype openLineStart = lineStarts.at(int(found) - 1);
    const int column = int(QString::fromUtf8(bytes.constData() + openLineStart, open - openLineStart).size()) + 1;
    return {int(found), column};
}

QByteArray diagnosticLine(const Diagnostic &diagnostic, const SourceText *source)
{
    QString line = escapeControls(diagnostic.file) + QLatin1Char(':');
    if (diagnostic.place.line > 0) {
        const Place place = source && !diagnostic.exactPlace ? source->startTag(diagnostic.place) : diagnostic.place;
        // A reader's place before the first character of a line is column 1.
        line += QStringLiteral("%1:%2:").arg(place.line).arg(qMax(place.column, 1));
    }
    line += QStringLiteral(" %1: %2\n").arg(QLatin1String(severityWord(diagnostic.severity)),
                                             escapeControls(diagnostic.text));
    return line.toUtf8();
}

QVector<Diagnostic> inDocumentOrder(const QVector<Diagnostic> &diagnostics)
{
    QStringList files;
    for (const Diagnostic &diagnostic : diagnostics) {
        if (!files.contains(diagnostic.file))
            files.append(diagnostic.file);
    }
    QVector<Diagnostic> ordered = diagnostics;
    std::stable_sort(ordered.begin(), ordered.end(), [&files](const Diagnostic &a, const Diagnostic &b) {
        const int fileA = int(files.indexOf(a.file));
        const int fileB = int(files.indexOf(b.file));
        if (fileA != fileB)
            return fileA < fileB;
        if (a.place.line != b.place.line)
            return a.place.line < b.place.line;
        return a.place.column < b.place.column;
    });
    return ordered;
}

QByteArray diagnosticLines(const QVector<Diagnostic> &diagnostics, const QMap<QString, QByteArray> &contents,
                           bool strict)
{
    QMap<QString, SourceText> sources;
    QByteArray lines;
    for (Diagnostic diagnostic : inDocumentOrder(diagnostics)) {
        if (strict && diagnostic.severity == Severity::Warning)
            diagnostic.severity = Severity::Error;
        const SourceText *source = nullptr;
        if (diagnostic.place.line > 0 && !diagnostic.exactPlace && contents.contains(diagnostic.file)) {
            auto known = sources.find(diagnostic.file);
            if (known == sources.end())
                known = sources.insert(diagnostic.file, SourceText(contents.value(diagnostic.file)));
            source = &known.value();
        }
        lines += diagnosticLine(diagnostic, source);
    }
    return lines;
}

bool hasWarning(const QVector<Diagnostic> &diagnostics)
{
    return std::any_of(diagnostics.cbegin(), diagnostics.cend(),
                       [](const Diagnostic &d) { return d.severity == Severity::Warning; });
}
