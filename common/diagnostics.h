// Diagnostics: what a compiler tells the developer about the documents,
// beside its own messages. One line each on standard error, in the form that
// editors and build tools read:
//
//     FILE:LINE:COLUMN: SEVERITY: TEXT     an element of a document
//     FILE: SEVERITY: TEXT                 a whole file or a command-line word
//
// FILE is the name as given on the command line; LINE and COLUMN (from 1)
// are those of the element's start tag. A control character in FILE or TEXT
// (an id written with &#10;, a file name holding a tab) is shown escaped, so
// that every diagnostic stays one line.
#pragma once

#include "error.h"

#include "xmldocument.h"

#include <QByteArray>
#include <QString>
#include <QVector>

enum class Severity { Error, Warning, Note };

struct Place {
    int line = 0; // 0: the whole file
    int column = 0;
};

struct Diagnostic {
    Severity severity = Severity::Warning;
    QString file;
    // Where the element's start tag (or the node) begins; line 0 for the
    // whole file.
    Place place;
    QString text;
};

// A diagnostic about a node of a document, or (a null node) the whole file.
Diagnostic diagnosticAt(Severity severity, const QString &file, const XmlNode &node, const QString &text);

// The diagnostic of an error: about its element, or the whole file; its
// text is the error's detail, or else the first line of what it prints.
Diagnostic errorDiagnostic(const Error &error, const QString &file);

// The notes that explain an error, each at its place.
QVector<Diagnostic> noteDiagnostics(const Error &error, const QString &file);

// Whether the character is a control character: U+0000 to U+001F, U+007F.
bool isControlCharacter(QChar c);

// The text with each control character (U+0000 to U+001F, and U+007F)
// written as an escape: \t, \n and \r by name, any other as \x and two
// lowercase hex digits (\x01, \x7f). Every other character is left as it
// is, a backslash too: a text without control characters comes back
// unchanged. What the programs write as lines of text (diagnostics, the
// attribute listing, the header's comment) goes through it.
QString escapeControls(const QString &text);

// The longest text a diagnostic line holds, in characters once control
// characters are escaped: a text that quotes a huge value of a document is
// cut there and counts the rest, so that a line stays readable and a hostile
// document cannot make one of megabytes.
constexpr qsizetype MaxDiagnosticText = 400;

// "… and 1,203 more": what a diagnostic says of the part of a list or a
// text that it leaves out.
QString countedRest(qint64 count);

// The diagnostic's line, line end included; a text longer than
// MaxDiagnosticText keeps its head and its last words, and counts the
// characters left out between them.
QByteArray diagnosticLine(const Diagnostic &diagnostic);

// The diagnostics of a run in document order: the files in the order in
// which they first appear, and within a file by place (a whole file first),
// diagnostics at one place in the order they were made.
QVector<Diagnostic> inDocumentOrder(const QVector<Diagnostic> &diagnostics);

// The lines of a run's diagnostics, in document order. Under strict, every
// warning is an error.
QByteArray diagnosticLines(const QVector<Diagnostic> &diagnostics, bool strict);

// Whether any of the diagnostics is a warning.
bool hasWarning(const QVector<Diagnostic> &diagnostics);
