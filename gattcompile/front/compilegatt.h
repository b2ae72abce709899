// The gattcompile driver: command line, files, and the order of the steps.
#pragma once

#include "console.h"

#include <QByteArray>
#include <QList>

// Runs one compilation with the words after the program's name, says on the
// console what it has to say, and returns the program's exit status;
// --version prints the version given.
int runGattcompile(const QByteArray &program, const char *version, const QList<QByteArray> &arguments,
                   Console &console);
