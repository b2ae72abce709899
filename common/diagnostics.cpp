/*
 * Turns errors and findings about documents into printable lines. diagnosticAt, errorDiagnostic
 * and noteDiagnostics build Diagnostic values; diagnosticLines puts a copy of them in order and
 * hands each to diagnosticLine, which escapes the text first and shortens it afterwards. No state
 * is kept between calls, and the result is UTF-8 bytes for the caller to print.
 */
#include "diagnostics.h"

#include <QLocale>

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

Diagnostic diagnosticAt(Severity severity, const QString &file, const XmlNode &node, const QString &text)
{
    Diagnostic diagnostic;
    diagnostic.severity = severity;
    diagnostic.file = file;
    const XmlPlace place = node.place();
    // A node without a line leaves the place at 0, which diagnosticLine prints as a file name
    // alone.
    if (place.line > 0)
        diagnostic.place = {place.line, place.column};
    diagnostic.text = text;
    return diagnostic;
}

QVector<Diagnostic> noteDiagnostics(const Error &error, const QString &file)
{
    QVector<Diagnostic> notes;
    // A note or error that names its own file keeps it; the caller's file is only the fallback.
    for (const Error::Note &note : error.notes)
        notes.append({Severity::Note, error.file.isEmpty() ? file : error.file, {note.line, note.column}, note.text});
    return notes;
}

Diagnostic errorDiagnostic(const Error &error, const QString &file)
{
    Diagnostic diagnostic;
    diagnostic.severity = Severity::Error;
    diagnostic.file = error.file.isEmpty() ? file : error.file;
    if (error.line > 0)
        diagnostic.place = {error.line, error.column};
    if (!error.detail.isEmpty()) {
        diagnostic.text = error.detail;
    } else {
        // Trimming first keeps a leading line break from making the first line empty. Without any
        // line break indexOf gives -1, and left(-1) returns the whole text.
        const QString text = QString::fromUtf8(error.text).trimmed();
        diagnostic.text = text.left(text.indexOf(QLatin1Char('\n')));
    }
    return diagnostic;
}

QString countedRest(qint64 count)
{
    // The fixed English locale groups digits with commas whatever the user's settings, so output
    // is the same on every machine.
    return QStringLiteral("\u2026 and %1 more").arg(QLocale(QLocale::English).toString(count));
}

namespace {

// The text cut to MaxDiagnosticText characters: its head and its last
// words, which say what is wrong, with the count of what is left out
// between them. A cut falls at a blank near it where there is one, and
// never inside a surrogate pair.
QString boundedText(const QString &text)
{
    if (text.size() <= MaxDiagnosticText)
        return text;
    // With 1,000 characters and blanks at 290 and 910 near the cuts, head moves from 300 to 290
    // and tail from 900 to 911. The count runs from 291 to 910, so 619 characters are reported as
    // left out. With no blanks at all the cuts stay at 300 and 900, and the count is 600.
    constexpr qsizetype Tail = MaxDiagnosticText / 4;
    qsizetype head = MaxDiagnosticText - Tail;
    qsizetype tail = text.size() - Tail;
    const qsizetype headBlank = text.lastIndexOf(QLatin1Char(' '), head);
    if (headBlank > head - 40)
        head = headBlank;
    else if (text.at(head - 1).isHighSurrogate())
        --head;
    const qsizetype tailBlank = text.indexOf(QLatin1Char(' '), tail);
    if (tailBlank >= 0 && tailBlank < tail + 40)
        tail = tailBlank + 1;
    else if (text.at(tail).isLowSurrogate())
        ++tail;
    // The blanks at the cuts are the line's own, not among what is left out.
    const qsizetype from = head + (text.at(head) == QLatin1Char(' ') ? 1 : 0);
    const qsizetype to = tail - (text.at(tail - 1) == QLatin1Char(' ') ? 1 : 0);
    return text.left(head) + QLatin1Char(' ') + countedRest(to - from) + QStringLiteral(" \u2026 ") + text.mid(tail);
}

} // namespace

QByteArray diagnosticLine(const Diagnostic &diagnostic)
{
    QString line = escapeControls(diagnostic.file) + QLatin1Char(':');
    if (diagnostic.place.line > 0) {
        // A reader's place before the first character of a line is column 1.
        line += QStringLiteral("%1:%2:").arg(diagnostic.place.line).arg(qMax(diagnostic.place.column, 1));
    }
    // Both values go into one arg call, which replaces the markers in a single pass. Chained calls
    // would also replace a "%1" that a document's text happens to contain.
    line += QStringLiteral(" %1: %2\n").arg(QLatin1String(severityWord(diagnostic.severity)),
                                             boundedText(escapeControls(diagnostic.text)));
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
    // The sort must be stable, because diagnostics at the same place compare equal and have to
    // stay in the order they were made.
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

QByteArray diagnosticLines(const QVector<Diagnostic> &diagnostics, bool strict)
{
    QByteArray lines;
    // The loop variable is a copy, so strict changes only the printed severity; hasWarning still
    // finds the warnings in the caller's list.
    for (Diagnostic diagnostic : inDocumentOrder(diagnostics)) {
        if (strict && diagnostic.severity == Severity::Warning)
            diagnostic.severity = Severity::Error;
        lines += diagnosticLine(diagnostic);
    }
    return lines;
}

bool hasWarning(const QVector<Diagnostic> &diagnostics)
{
    return std::any_of(diagnostics.cbegin(), diagnostics.cend(),
                       [](const Diagnostic &d) { return d.severity == Severity::Warning; });
}
