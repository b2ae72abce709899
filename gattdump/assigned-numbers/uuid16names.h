// The names of the assigned 16-bit UUIDs of GATT services, declarations,
// descriptors and characteristics, generated into uuid16names.cpp by
// generate.py beside it.
#pragma once

#include <QtGlobal>

struct AssignedUuidName {
    quint16 uuid;
    const char *name;
};

// In ascending order of uuid, each number once.
extern const AssignedUuidName AssignedUuid16Names[];
extern const int AssignedUuid16NameCount;
