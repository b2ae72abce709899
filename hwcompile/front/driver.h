// The document driver of hwcompile: one XML document in, one block out.
#pragma once

#include "error.h"

#include <QString>

// "usage: <program> input output fwname" on standard output.
void printUsage(const QString &programName);

// Opens the output (truncating it) and the input, parses the input and
// compiles it by its root element: "hardware" into the hardware
// configuration block, "config" into the project configuration block, whose
// core RAM use comes from the memory map file fwname. Prints what the
// compilation reports and writes the block; returns the first error, which
// it has not printed, with the output file left empty.
Status compileDocument(const QString &inputName, const QString &outputName, const QString &fwname);
