// The model of a GATT description: plain records of what the description
// says, with the place of every element a later message may point at. The
// reader fills it; the generator takes it as it is and numbers it into the
// attribute database. Nothing in it refers to the loaded document, which
// may be gone once the description is read.
#pragma once

#include "error.h"
#include "gatttypes.h"
#include "imagelayout.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <vector>

// One byte naming a UUID, as an entry's type does (Uuid128Flag, NoType for
// the spacer attributes of raw services).
using UuidRef = quint8;
using ImageLayout::NoType;
using ImageLayout::Uuid128Flag;

// The tool's own access and storage flags of a characteristic.
enum Permission : quint8 {
    BondedReadPermission = 0x01,
    BondedWritePermission = 0x02,
    AuthenticatedReadPermission = 0x04,
    AuthenticatedWritePermission = 0x08,
    VariableLengthPermission = 0x10,
    ConstPermission = 0x20,
};

// A longest attribute value: its length is stored in one byte.
constexpr int MaxValueLength = 255;

// The attribute count and every dynamic handle take one byte in the image.
constexpr int MaxAttributes = 255;

// The distinct UUIDs of exactly 2 bytes, and of any other length, in order
// of first registration, as the description writes them (most significant
// byte first), with the reference of each.
struct UuidTables {
    QVector<QByteArray> uuid16Table;
    QVector<QByteArray> uuid128Table;
    // The reference of every UUID in the tables: a description names the
    // same few UUIDs hundreds of times.
    QHash<QByteArray, UuidRef> refs;

    // The reference of a UUID, registering it on first use; fails when its
    // table is full.
    Result<UuidRef> uuidRef(const QByteArray &uuid);
    // The UUID that a reference names, least significant byte first.
    QByteArray uuidBytes(UuidRef ref) const;
};

// An attribute that the description writes out whole: a raw attribute, a
// spacer, or a descriptor of a characteristic.
struct WrittenAttribute {
    enum Storage {
        Constant, // the value is in flash
        Ram,      // the value lives in attribute RAM, initially `value`
        User,     // the application serves the value
    };

    UuidRef type = 0;
    quint8 properties = 0;
    quint8 permissions = 0;
    Storage storage = Constant;
    QByteArray value;
    QByteArray id;
    ElementPlace place; // none for a spacer
};

struct Characteristic {
    enum ValueKind {
        ConstantValue = 0,
        DynamicValue = 1,
        PrivacyFlagValue = 2,
        ReconnectionAddressValue = 3,
        UserValue = 4,
    };

    UuidRef uuid = 0;
    ValueKind valueKind = ConstantValue;
    QByteArray value;
    quint8 properties = 0;
    quint8 permissions = 0;
    QByteArray description;
    QByteArray id;
    // Its value is the database's hash, which numbering fills in.
    bool databaseHash = false;
    // The descriptors the description writes, in document order: they
    // follow the ones gattcompile generates.
    QVector<WrittenAttribute> descriptors;
    ElementPlace place;
};

// An include declaration: the id of the service it names, as written.
struct Include {
    QString id;
    ElementPlace place;
};

struct Service {
    enum Kind {
        Generic, // a declaration, includes and characteristics
        Raw,     // attributes the description lists one by one
    };

    Kind kind = Generic;
    QString id;
    UuidRef uuid = 0;
    bool secondary = false;
    QVector<Include> includes;
    std::vector<Characteristic> characteristics;
    // A raw service's attributes, and those of its spacers that were counted
    // but not kept, as the description was already past MaxAttributes.
    QVector<WrittenAttribute> rawAttributes;
    qint64 omittedAttributes = 0;
    ElementPlace place;
};

// What the reader leaves for the generator: the services in document order,
// the UUID tables, the advertising mask.
struct GattModel {
    std::vector<Service> services;
    UuidTables uuids;
    // Bit n: the primary service counted n-th is advertised.
    quint32 advertiseMask = 0;
    // The first advertised service past the eight the mask holds, for the error.
    ElementPlace advertiseOverflow;

    // The index of the first service with this id; -1 for none.
    int findService(const QString &id) const;
};

// A name by which a message can point the developer at a characteristic:
// its id, or "uuid:" and its UUID.
QString characteristicName(const Characteristic &c, const GattModel &model);

// An error of the description or of its image, reported as the message
// followed by an empty line; with the element concerned where there is one.
Error fatal(const QString &message, const XmlNode &node = XmlNode());
Error fatal(const QString &message, const ElementPlace &place);
// An error whose text is printed as it stands, with one line end added.
Error failure(const QString &text);

// Two bytes, most significant first: the form the UUID tables hold.
QByteArray uint16Bytes(int value);

// The bytes in reverse order: UUIDs go over the air least significant first.
QByteArray reversedBytes(const QByteArray &bytes);
