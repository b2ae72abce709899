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

#include <QByteArray>
#include <QDomNode>
#include <QMap>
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
    // Where the XML reader saw the element: just past its start tag. The
    // front turns it into the place of the tag itself (see SourceText).
    Place place;
    // Set when the place is already the one to print (a reader's error).
    bool exactPlace = false;
    QString text;
};

// A diagnostic about a node of a document, or (a null node) the whole file.
Diagnostic diagnosticAt(Severity severity, const QString &file, const QDomNode &node, const QString &text);

// The diagnostic of an error: about its element, or the whole file; its
// text is the error's detail, or else the first line of what it prints.
Diagnostic errorDiagnostic(const Error &error, const QString &file);

// A document's text, for finding the start tags of its elements. The XML
// reader gives an element the place just past its start tag (the column of
// the tag's '>'); the tag begins at the '<' before it, as no '<' can stand
// inside a tag.
class SourceText
{
public:
    explicit SourceText(const QByteArray &content);
    // The place of the start tag that ends at the given place; a place
    // outside the document is returned as given.
    Place startTag(Place endOfTag) const;

private:
    QByteArray bytes;
    QVector<qsizetype> lineStarts; // offset of each line's first byte
};

// Whether the character is a control character: U+0000 to U+001F, U+007F.
bool isControlCharacter(QChar c);

// The text with each control character (U+0000 to U+001F, and U+007F)
// written as an escape: \t, \n and \r by name, any other as \x and two
// lowercase hex digits (\x01, \x7f). Every other character is left as it
// is, a backslash too: a text without control characters comes back
// unchanged. What the programs write as lines of text (diagnostics, the
// attribute listing, the header's comment) goes through it.
QString escapeControls(const QString &text);

// The diagnostic's line, line end included, its place turned into that of
// the start tag with the source (none: the place as it stands).
QByteArray diagnosticLine(const Diagnostic &diagnostic, const SourceText *source = nullptr);

// The diagnostics of a run in document order: the files in the order in
// which they first appear, and within a file by place (a whole file first),
// diagnostics at one place in the order they were made.
QVector<Diagnostic> inDocumentOrder(const QVector<Diagnostic> &diagnostics);

// The lines of a run's diagnostics, in document order, each place turned
// into that of its start tag with the content of its file (by the name the
// diagnostics give it). Under strict, every warning is an error.
QByteArray diagnosticLines(const QVector<Diagnostic> &diagnostics, const QMap<QString, QByteArray> &contents,
                           bool strict);

// Whether any of the diagnostics is a warning.
bool hasWarning(const QVector<Diagnostic> &diagnostics);
