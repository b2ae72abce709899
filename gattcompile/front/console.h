// The console of gattcompile: its own messages and reports go to standard
// output, the diagnostics about its files to standard error, each text
// flushed as soon as it is said.
#pragma once

#include <QByteArray>
#include <QString>

// Writes the text, encoded as UTF-8, as it stands.
void print(const QString &text);
// Writes the bytes as they stand.
void print(const QByteArray &bytes);

// Writes the bytes to standard error as they stand.
void printError(const QByteArray &bytes);
