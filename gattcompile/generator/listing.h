// The attribute listing file: the handle of every attribute with an id.
#pragma once

#include "numbering.h"

#include <QString>

// One line "id handle" for every attribute that carries an id, in handle
// order, so that the application can find its attributes by name. A control
// character in an id is escaped as the diagnostics escape it.
QString attributeListing(const Numbering &numbering);
