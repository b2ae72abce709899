// The invariants of a run of hwcompile, shared by fuzz_hardware and
// fuzz_config.
#pragma once

#include <QByteArray>

// Compiles the document (with the memory map, when one is given) twice and
// stops the run when an invariant breaks: a failure has exactly one error
// diagnostic and leaves the output empty; a success has no error, and the
// block of its kind (256 bytes of hardware configuration with its fill, or
// 32 bytes of project configuration with its marker and reserved bytes);
// the second run says and writes the same.
void checkHwCompilation(const QByteArray &document, const QByteArray *memoryMap);
