// Turning services into the flat, handle-ordered attribute list.
#pragma once

#include "model.h"

// Makes the attribute one whose value lives in attribute RAM: its value
// becomes the RAM descriptor and the initial value is appended to the
// parser's RAM data. The caller registers the attribute's handle.
void makeDynamic(Attribute &attribute, const QByteArray &initialValue, quint8 properties,
                 quint8 permissions, GATTParser &parser);
