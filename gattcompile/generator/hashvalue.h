// The value of the Database Hash characteristic, computed over the numbered
// database.
#pragma once

#include "numbering.h"

// When a characteristic of the model takes a database_hash value: computes
// the hash over the database as numbered, puts it into each such value (a
// constant's bytes, or a RAM value's initial bytes) and into the numbering's
// databaseHash. Fails when the hash covers a value that the image does not
// hold (a declaration or extended properties kept in RAM or served by the
// application), or an include names no service. Without such a
// characteristic it changes nothing.
Status storeDatabaseHash(const GattModel &model, Numbering &numbering);
