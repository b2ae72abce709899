// One run of hwcompile.
#pragma once

#include "console.h"

#include <QByteArray>
#include <QList>

// Compiles the document the words after the program's name give, says on
// the console what the run has to say, and returns the exit status;
// --version prints the version given.
int runHwcompile(const QByteArray &programName, const char *version, const QList<QByteArray> &arguments,
                 Console &console);
