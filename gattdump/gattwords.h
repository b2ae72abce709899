// Words for the numbers of an attribute database: UUIDs, access bits and
// characteristic properties.
#pragma once

#include <QByteArray>
#include <QString>

// The Bluetooth GATT declarations and descriptors that the database uses.
enum GattType : quint16 {
    PrimaryServiceType = 0x2800,
    SecondaryServiceType = 0x2801,
    IncludeType = 0x2802,
    CharacteristicType = 0x2803,
    UserDescriptionType = 0x2901,
    ClientConfigurationType = 0x2902,
    ServerConfigurationType = 0x2903,
};

// A UUID given least significant byte first, as the image stores it: a
// 16-bit one as four hex digits ("2A19") followed by its name when it is one
// of the types above; a 128-bit one in the dashed form
// ("6e400001-b5a3-f393-e0a9-e50e24dcca9e"); any other length as hex digits.
QString uuidText(const QByteArray &leastSignificantFirst);

// The 16-bit number of a two-byte UUID given least significant byte first,
// or -1 for any other length.
int uuid16Value(const QByteArray &leastSignificantFirst);

// Attribute access bits: "read", "write", "write-no-response",
// "auth-read", "auth-write", joined by ", "; "none" for 0.
QString accessWords(quint8 access);

// Characteristic properties: "broadcast", "read", "write-no-response",
// "write", "notify", "indicate", and the extended bits by number.
QString propertyWords(quint8 properties);

// Bytes as upper-case hex pairs separated by blanks.
QString hexBytes(const QByteArray &bytes);

// A 16-bit address or word as 0x and four upper-case hex digits.
QString hex16(int value);
