// The walk over a hardware description: each child element of the root goes
// to the handler of its tag name.
#pragma once

#include "hardwareblock.h"

#include "xmldocument.h"

// Compiles the children of the "hardware" root element in document order
// into the compilation's block. Only the root's direct children count;
// comments, text and elements of unknown names are passed over, the latter
// two with a warning. Stops at the first handler error and returns it; the
// lines said and the diagnostics made up to there stay in the compilation.
// After a compilation without error, everything in the document that was
// not read has its warning.
Status compileHardware(const XmlDocument &document, HardwareCompilation &compilation);
