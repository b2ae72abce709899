// The console of hwcompile: standard output for reports, usage and invalid
// configuration values, standard error for everything that stops the run.
//
// Every text goes out at once and both streams are flushed before the
// process ends, so nothing said before an exit is lost.
#pragma once

#include <QByteArray>

#include <cstdio>

class QFile;

// Writes the bytes to the stream as they are and flushes it.
void print(std::FILE *stream, const QByteArray &text);

// Writes the bytes to standard error and ends the run with exit status 1.
[[noreturn]] void stop(const QByteArray &text);

// Writes a finished block to the output file in one write. A write that
// fails (a full disk, say) ends the run with "Unable to write:" and the file
// name: a firmware build must not go on with a missing block.
void writeBlock(QFile &output, const QByteArray &block);
