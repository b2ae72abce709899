// gattdump [--base HEX] [--config-length N] [--blobs N] [--check] [--json] file
//
// Decodes an output file of gattcompile, prints the attribute database and
// the configuration block in words or as JSON, and checks the image for
// consistency.
#pragma once

#include <QStringList>

// Runs one dump; returns the exit status: 0, or 1 when the command line or
// the file is wrong or the image is inconsistent. The arguments are the
// words after the program name; --version prints the version given.
int runGattdump(const QString &programName, const QString &version, const QStringList &arguments);
