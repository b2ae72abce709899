// Words for the numbers of an attribute database: UUIDs, access bits and
// characteristic properties.
#pragma once

#include "gatttypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// A UUID given least significant byte first, as the image stores it: a
// 16-bit one as four hex digits ("2A19"); a 128-bit one in the dashed form
// ("6e400001-b5a3-f393-e0a9-e50e24dcca9e"); any other length as hex digits.
QString uuidDigits(const QByteArray &leastSignificantFirst);

// The name that the Bluetooth SIG assigns to a 16-bit UUID of a service,
// declaration, descriptor or characteristic ("Battery Level"); empty for
// any other UUID.
QString uuidName(const QByteArray &leastSignificantFirst);

// The name of an assigned 16-bit number, or nullptr.
const char *assignedUuid16Name(int value);

// The digits followed by the name, if any: "2A19 Battery Level".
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

// The words of the known bits alone, as a list (empty for none).
QStringList accessList(quint8 access);
QStringList propertyList(quint8 properties);

// The printable ASCII text of bytes that may be padded with zero bytes: the
// text without the padding, and in *zeroBytes the padding's length; a null
// string when the bytes are empty or not such text.
QString printableText(const QByteArray &bytes, int *zeroBytes);

// Bytes as upper-case hex pairs separated by blanks.
QString hexBytes(const QByteArray &bytes);

// A 16-bit address or word as 0x and four upper-case hex digits.
QString hex16(int value);
