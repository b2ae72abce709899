// Two attribute database images compared attribute by attribute, and
// whether the database's structure changed between them.
//
// A phone that bonded with the device keeps the handles it discovered. When
// a firmware update changes the structure of the database, the device must
// tell it with Service Changed; when only values change, it need not.
#pragma once

#include "imagedecode.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// What an attribute is within its service.
enum class Role {
    Service,        // a primary or secondary service declaration
    Include,        // an include declaration
    Declaration,    // a characteristic declaration
    Value,          // the attribute after a characteristic declaration
    Descriptor,     // an attribute after a characteristic's value
    Other,          // an attribute of a service outside any characteristic
};

// Where an attribute stands, independent of its handle: its service by
// UUID and instance (the n-th service of that UUID, from 1), its
// characteristic by UUID and instance within the service, and its role;
// a descriptor by its type and instance within the characteristic, an
// include by the UUID of the service it includes.
struct Place {
    QByteArray service;       // least significant byte first; empty before the first service declaration
    int serviceInstance = 0;
    QByteArray characteristic; // empty outside a characteristic
    int characteristicInstance = 0;
    Role role = Role::Other;
    QByteArray type;          // a descriptor's or other attribute's type; an include's service
    int typeInstance = 0;
};

// The place of every attribute, in handle order.
QVector<Place> attributePlaces(const DecodedImage &image);

enum class Change { Added, Removed, Moved, Changed };

// One difference between the images. An added or removed service or
// characteristic is one difference covering all its attributes: its place
// is its declaration's, its handles run from first to last.
struct Difference {
    Change change = Change::Changed;
    Place place;
    int oldFirst = 0, oldLast = 0; // 0: not in the old image
    int newFirst = 0, newLast = 0; // 0: not in the new image
    QString field, from, to;       // a changed field: "type", "access", "storage", "properties",
                                   // "value handle", "included handles" or "value", in words
    bool structural = false;       // the difference touches what the structure covers
};

// One attribute of the database's structure: what the Bluetooth Core
// Specification's Database Hash covers.
struct StructureItem {
    int handle = 0;
    QByteArray type;
    QByteArray value; // only for the declarations and the extended properties descriptor
};

bool operator==(const StructureItem &a, const StructureItem &b);

// For every service, include and characteristic declaration and extended
// properties descriptor, the handle, type and value; for every user
// description, client and server configuration, presentation format and
// aggregate format descriptor, the handle and type. In handle order.
QVector<StructureItem> databaseStructure(const DecodedImage &image);

struct ImageDiff {
    QVector<Difference> differences; // in the order of the new database; what was removed where it stood
    bool structureChanged = false;
    int structureChangedFrom = 0;    // the lowest handle at which the structures differ
};

// The images must be laid out (their attributes read).
ImageDiff diffImages(const DecodedImage &older, const DecodedImage &newer);
