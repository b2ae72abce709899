// The document driver of hwcompile: one XML document in, one block out.
#pragma once

#include <QString>

// "usage: <program> input output fwname" on standard output.
void printUsage(const QString &programName);

// Reports an invalid value of a configuration document on standard output
// and ends the run with exit status 1.
[[noreturn]] void fatalError(const QString &message);

// Opens the output (truncating it) and the input, parses the input and
// compiles it by its root element: "hardware" into the hardware
// configuration block, "config" into the project configuration block, whose
// core RAM use comes from the memory map file fwname. Returns only when the
// block has been written; every failure ends the run with exit status 1.
void compileDocument(const QString &inputName, const QString &outputName, const QString &fwname);
