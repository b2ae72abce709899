// The document driver of hwcompile: one XML document in, one block out.
#pragma once

#include "diagnostics.h"
#include "console.h"
#include "error.h"
#include "files.h"
#include "hardwareblock.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

// What a run of the driver leaves for the program to print.
struct DocumentRun {
    QString program;                 // as the command line names it
    Status status;                   // the first error, not yet printed
    bool refused = false;            // strict, and warnings: no block written
    QVector<Diagnostic> diagnostics; // the error's included
    QVector<Diagnostic> commandLine; // about words of the command line
    QList<ConsoleLine> said;         // what the handlers said, in order
    QList<OutputFile> outputs;       // emptied, to be emptied again if what the run says is lost

    bool failed() const { return !status || refused; }
};

// Compiles the document of the command line's words: input, output and
// fwname (empty when missing). Opens the output (truncating it) and the
// input, parses the input and compiles it by its root element: "hardware"
// into the hardware configuration block, "config" into the project
// configuration block, whose core RAM use comes from the memory map file
// fwname. Prints what the compilation reports and writes the block, unless
// strict and there are warnings; returns the first error, which it has not
// printed, with the output file left empty, and the diagnostics of the run.
// The diagnostics about the command line as a whole name the program.
DocumentRun compileDocument(const QString &program, const QStringList &words, const QList<QByteArray> &wordBytes,
                            bool strict);

// What a run of hwcompile compiles, its files already read: the document
// under the input's name, and the memory map under its name (the third
// word; empty when none).
struct HwSources {
    QByteArray document;
    QString inputName;
    QByteArray memoryMap;
    QString memoryMapName;
};

// compileDocument's compilation without its files, as the fuzzer runs it:
// the same diagnostics and error for the same bytes, and the block the run
// would write (none after a failure or when strict refuses the warnings).
DocumentRun compileSources(const QString &program, const HwSources &sources, bool strict, QByteArray &block);
