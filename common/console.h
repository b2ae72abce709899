// The one writer of a program's standard output and standard error: every
// text a program says goes through it, its diagnostics included. Each text
// goes out at once and its stream is flushed, so that what the two streams
// say keeps its order however they are joined. A console that keeps what it
// is given serves a test or a fuzzer that runs a program in process.
#pragma once

#include "error.h"

#include <QByteArray>
#include <QString>

struct Console {
    bool keep = false;  // keep the texts instead of writing them
    QByteArray output;  // what a keeping console was given, by stream
    QByteArray errors;
    bool lost = false;  // a text could not be written (a closed stream)
    int lostError = 0;  // why, as the system said it
    QString program;    // the name a diagnostic about the lost output gives
};

// Says the bytes on the stream as they are.
void print(Console &console, Error::Stream stream, const QByteArray &text);
// Says the text on the stream, encoded as UTF-8.
void print(Console &console, Error::Stream stream, const QString &text);

// The program's exit status once it has said everything: a run whose
// standard output was lost (closed, full) has failed, whatever it returned,
// and says so on standard error.
int exitStatus(Console &console, int status);
