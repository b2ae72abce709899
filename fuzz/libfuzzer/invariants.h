// What every libFuzzer target of this folder checks, and how it stops when a
// check fails: the message on standard error, then abort(), which libFuzzer
// reports as a crash and saves the input for.
#pragma once

#include "diagnostics.h"

#include <QByteArray>
#include <QMap>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

// Stops the run: the invariant named broke, for the reason given.
[[noreturn]] void invariantBroken(const char *invariant, const QString &detail);

// Stops the run unless the condition holds.
#define FUZZ_REQUIRE(condition, detail)                                                                          \
    do {                                                                                                         \
        if (!(condition))                                                                                        \
            invariantBroken(#condition, (detail));                                                               \
    } while (0)

// A run's diagnostics as a firmware build relies on them: after a failure
// exactly one of them is an error, after a success none is; the error says
// something; and each diagnostic is printed on one line of its own (their
// lines, made with the documents' contents, are as many as they are).
void checkDiagnostics(const QVector<Diagnostic> &diagnostics, const QMap<QString, QByteArray> &contents,
                      bool failed);

// The diagnostics as the program prints them, for messages and comparisons.
QByteArray printedDiagnostics(const QVector<Diagnostic> &diagnostics, const QMap<QString, QByteArray> &contents);

// Lines a dump prints: none holds a control character (a line end, a
// terminal escape) that would break it or reach the terminal.
void checkPrintedLines(const QStringList &lines, const char *what);

// A JSON object as a dump prints it reads back as the same document.
void checkJsonRoundTrip(const QJsonObject &object, const char *what);

// The bytes in hex, at most the first limit of them, for messages.
QString hexPreview(const QByteArray &bytes, int limit = 64);

// Qt's own warnings (which the programs never print) are dropped, so that
// libFuzzer's output stays readable.
void silenceQtMessages();
