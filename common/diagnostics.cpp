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

SourceText::SourceText(const QByteArray &content) : text(QString::fromUtf8(content))
{
    // Lines end as the XML reader ends them: at a line feed, at a carriage
    // return and line feed, and at a carriage return alone.
    lineStarts.append(0);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')
            || (c == QLatin1Char('\r') && (i + 1 == text.size() || text.at(i + 1) != QLatin1Char('\n'))))
            lineStarts.append(i + 1);
    }
}

Place SourceText::startTag(Place endOfTag) const
{
    if (endOfTag.line < 1 || endOfTag.line > lineStarts.size() || endOfTag.column < 1)
        return endOfTag;
    const int end = lineStarts.at(endOfTag.line - 1) + endOfTag.column - 1;
    if (end >= text.size())
        return endOfTag;
    const int open = text.lastIndexOf(QLatin1Char('<'), end);
    if (open < 0)
        return endOfTag;
    const auto line = std::upper_bound(lineStarts.cbegin(), lineStarts.cend(), open) - lineStarts.cbegin();
    return {int(line), open - lineStarts.at(int(line) - 1) + 1};
}

QByteArray diagnosticLine(const Diagnostic &diagnostic, const SourceText *source)
{
    QString line = diagnostic.file + QLatin1Char(':');
    if (diagnostic.place.line > 0) {
        const Place place = source && !diagnostic.exactPlace ? source->startTag(diagnostic.place) : diagnostic.place;
        // A reader's place before the first character of a line is column 1.
        line += QStringLiteral("%1:%2:").arg(place.line).arg(qMax(place.column, 1));
    }
    line += QStringLiteral(" %1: %2\n").arg(QLatin1String(severityWord(diagnostic.severity)), diagnostic.text);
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
