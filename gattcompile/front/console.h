// The console of gattcompile: everything it says goes to standard output,
// each text flushed as soon as it is said.
#pragma once

#include <QByteArray>
#include <QString>

// Writes the text, encoded as UTF-8, as it stands.
void print(const QString &text);
// Writes the bytes as they stand.
void print(const QByteArray &bytes);
