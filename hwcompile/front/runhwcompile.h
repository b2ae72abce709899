// One run of hwcompile.
#pragma once

#include "console.h"
#include "driver.h"

#include <QByteArray>
#include <QList>

// Compiles the document the words after the program's name give, says on
// the console what the run has to say, and returns the exit status;
// --version prints the version given.
int runHwcompile(const QByteArray &programName, const char *version, const QList<QByteArray> &arguments,
                 Console &console);

// hwcompile's compilation in memory: says on the console what a run that
// read these files says, returns its exit status, and leaves the block it
// would write (none after a failure).
int compileInMemory(const QByteArray &programName, const HwSources &sources, bool strict, Console &console,
                    QByteArray &block);
