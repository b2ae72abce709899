// The gattcompile driver: command line, files, and the order of the steps.
#pragma once

#include "console.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Runs one compilation with the words after the program's name, says on the
// console what it has to say, and returns the program's exit status;
// --version prints the version given.
int runGattcompile(const QByteArray &program, const char *version, const QList<QByteArray> &arguments,
                   Console &console);

// What a compilation starts from once its files are read.
struct GattSources {
    QByteArray description;
    QString inputName;       // as diagnostics name the description
    QByteArray configBlock;  // the configuration block given, or 32 zero bytes
    bool budget = false;     // a block was given: report the budget and store its counts
    QString configName;      // as diagnostics name the block's file
    int databaseTop = 0;     // the window address at which the image ends
    bool header = false;
    QString headerPrefix = QStringLiteral("GATT");
};

// What it makes: the output file's bytes (the image followed by the
// configuration block), the listing and, when asked, the header.
struct GattBuild {
    QByteArray output;
    QByteArray listing;
    QByteArray header;
};

// The compilation of a description in memory, with the blobs given, as a
// run of gattcompile makes it between reading its files and writing its
// outputs: the same report, diagnostics and messages on the console and the
// same bytes; returns the exit status.
int compileDescription(const GattSources &sources, bool strict, Console &console, const QList<QByteArray> &blobs,
                       GattBuild &build);
