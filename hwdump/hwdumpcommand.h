// hwdump [--json] FILE: prints a project configuration block (32 bytes) or
// a hardware configuration block (256 bytes) in words, or as JSON.
#pragma once

#include "console.h"
#include "files.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Runs one dump, saying on the console what it has to say; returns the exit status: 0, or 1 after any failure.
// The arguments are the words after the program name as the command line
// gives them: the file's name is used byte for byte, valid UTF-8 or not.
// --version prints the version given.
// The file is read with readFile; the fuzzer gives it from memory.
int runHwdump(const QString &programName, const QString &version, const QList<QByteArray> &arguments,
              Console &console, const FileReader &readFile = ::readFile);
