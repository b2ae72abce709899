// Numbering the attribute database: every service turned into its run of
// attributes, in document order.
#pragma once

#include "model.h"

// The attribute database of the model's services, the record at index i
// having handle i + 1. Sets each service's handle range and registers the
// declaration and descriptor types in the model's UUID tables. A description
// of more than MaxAttributes attributes is refused with its whole count.
Result<AttributeDatabase> numberAttributes(GattModel &model);
