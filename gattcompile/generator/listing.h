// The attribute listing file: the handle of every attribute with an id.
#pragma once

#include "numbering.h"

#include <QString>

#include "files.h"

// One line "id handle" for every attribute that carries an id, in handle
// order, so that the application can find its attributes by name. A control
// character in an id is escaped as the diagnostics escape it.
QString attributeListing(const Numbering &numbering);

// The most bytes a listing has: a line for each of at most 65535 handles,
// each id no longer than the description it comes from.
constexpr qint64 MaxListingSize = 2 * MaxDocumentSize;

// Whether a file of that size, which begins with the bytes, is a listing as
// attributeListing() writes them: lines of an id without control characters
// (they are escaped), a space and a handle from 1 to 65535, in rising order,
// each ending in a line end. When the bytes are only the file's start, the
// line they cut off is not judged.
bool isAttributeListing(const QByteArray &head, qint64 size);
