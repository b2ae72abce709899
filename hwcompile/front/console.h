// The console of hwcompile: standard output for reports, usage and invalid
// configuration values, standard error for warnings and the other errors.
//
// Every text goes out at once and its stream is flushed, so that what the
// two streams say keeps its order however they are joined.
#pragma once

#include "error.h"

#include <QByteArray>

// Writes the bytes to the stream as they are and flushes it.
void print(Error::Stream stream, const QByteArray &text);

// An error about a whole file or a command-line word, on standard error.
Error fileError(QByteArray text);
