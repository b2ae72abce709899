// hwdump [--json] FILE: prints a project configuration block (32 bytes) or
// a hardware configuration block (256 bytes) in words, or as JSON.
#pragma once

#include <QStringList>

// Runs one dump; returns the exit status: 0, or 1 after any failure.
// The arguments are the words after the program name; --version prints
// the version given.
int runHwdump(const QString &programName, const QString &version, const QStringList &arguments);
