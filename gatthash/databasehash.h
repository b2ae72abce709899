// The Database Hash of an attribute database: the value that a GATT server
// serves in the Database Hash characteristic, by which a client that has
// bonded with the device tells whether the database it learnt is still the
// one served (Bluetooth Core Specification 5.1 and later, the Generic
// Attribute Profile's Database Hash).
//
// The hash is AES-CMAC with a key of zeros over, in handle order, the
// handle, type and value of every primary, secondary and include
// declaration, characteristic declaration and Characteristic Extended
// Properties descriptor, and the handle and type of every Characteristic
// User Description, Client and Server Characteristic Configuration,
// Presentation Format and Aggregate Format descriptor. Handles and types go
// in as on the air, least significant byte first; no other attribute counts.
//
// gattcompile computes it over the database it numbers, gattdump over the
// database it decodes: both give the attributes here as a client sees them.
#pragma once

#include <QByteArray>
#include <QVector>

// The characteristic whose value is the hash, and the hash's length.
constexpr quint16 DatabaseHashUuid = 0x2B2A;
constexpr int DatabaseHashLength = 16;

// What of an attribute goes into the hash.
enum class HashPart {
    Nothing,
    HandleAndType,
    HandleTypeAndValue,
};

// By the attribute's type, least significant byte first: a 16-bit UUID, or
// a 128-bit one, which counts when it is the 16-bit one in the Bluetooth
// base UUID's form. Any other length counts for nothing.
HashPart hashPart(const QByteArray &type);

// An attribute as a client sees it: its type least significant byte first
// (2 or 16 bytes), and its value as a read gives it. The value matters only
// for the types whose value goes into the hash.
struct HashedAttribute {
    int handle = 0;
    QByteArray type;
    QByteArray value;
};

// The bytes the hash is computed over, for the attributes in handle order.
QByteArray databaseHashMessage(const QVector<HashedAttribute> &attributes);

// The hash of the attributes in handle order: the 16 bytes of the CMAC,
// least significant byte first, the order in which the characteristic
// serves them (the reverse of the order in which AES-CMAC writes its tag).
QByteArray databaseHash(const QVector<HashedAttribute> &attributes);
