// gattdump [--base HEX] [--config-length N] [--blobs N] [--check] file
//
// Decodes an output file of gattcompile, prints the attribute database and
// the configuration block, and checks the image for consistency.
#pragma once

#include <QStringList>

// Runs one dump; returns the exit status: 0, or 1 when the command line or
// the file is wrong or the image is inconsistent. The arguments are the
// words after the program name.
int runGattdump(const QString &programName, const QStringList &arguments);
