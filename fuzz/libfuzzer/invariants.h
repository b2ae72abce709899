// What every libFuzzer target of this folder checks, and how it stops when a
// check fails: the message on standard error, then abort(), which libFuzzer
// reports as a crash and saves the input for.
#pragma once

#include <QByteArray>
#include <QString>

// Stops the run: the invariant named broke, for the reason given.
[[noreturn]] void invariantBroken(const char *invariant, const QString &detail);

// Stops the run unless the condition holds.
#define FUZZ_REQUIRE(condition, detail)                                                                          \
    do {                                                                                                         \
        if (!(condition))                                                                                        \
            invariantBroken(#condition, (detail));                                                               \
    } while (0)

// What a compiler said on standard error, as a firmware build relies on it:
// diagnostics, one a line (FILE:LINE:COLUMN: or FILE: then error, warning
// or note), and with messagesToo the program's own messages (hwcompile's
// "Parsing ... failed:"); after a failure (exit status 1) exactly one
// error diagnostic, after a success (0) none; no other exit status.
void checkDiagnostics(const QByteArray &err, int status, bool messagesToo = false);

// Text a dump prints: no line holds a control character (a stray line end
// within a line, a terminal escape) other than the line ends themselves.
void checkPrintedText(const QByteArray &text, const char *what);

// Printed JSON reads back as one JSON object.
void checkJson(const QByteArray &text, const char *what);

// The bytes in hex, at most the first limit of them, for messages.
QString hexPreview(const QByteArray &bytes, int limit = 64);

// Qt's own warnings (which the programs never print) are dropped, so that
// libFuzzer's output stays readable.
void silenceQtMessages();
