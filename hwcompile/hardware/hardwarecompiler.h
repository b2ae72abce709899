// The walk over a hardware description: each child element of the root goes
// to the handler of its tag name.
#pragma once

#include "hardwareblock.h"

class QDomDocument;

// Compiles the children of the "hardware" root element in document order
// into the compilation's block. Only the root's direct children count;
// comments, text and elements of unknown names are passed over. Stops at
// the first handler error and returns it; the lines said up to there stay
// in the compilation.
Status compileHardware(const QDomDocument &document, HardwareCompilation &compilation);
