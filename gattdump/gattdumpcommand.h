// gattdump [--base HEX] [--config-length N] [--blobs N] [--check] [--json] file
// gattdump [--base HEX] [--config-length N] [--blobs N] [--json] --diff old new
//
// Decodes an output file of gattcompile, prints the attribute database and
// the configuration block in words or as JSON, and checks the image for
// consistency; or compares two such files.
#pragma once

#include "console.h"
#include "files.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Runs one dump, saying on the console what it has to say; returns the exit status: 0, or 1 when the command line or
// the file is wrong or the image is inconsistent. With --diff, runs one
// comparison and returns 0 when the database's structure is unchanged, 1
// when it changed, 2 when a file or the command line is wrong. The arguments are the
// words after the program name as the command line gives them: the file's
// name is used byte for byte, valid UTF-8 or not. --version prints the
// version given. The files are read with readFile; the fuzzer gives them
// from memory.
int runGattdump(const QString &programName, const QString &version, const QList<QByteArray> &arguments,
                Console &console, const FileReader &readFile = ::readFile);
