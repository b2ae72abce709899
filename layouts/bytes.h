// Multi-byte numbers in the device's blocks: 16 bits, least significant
// byte first, as the module's 8-bit processor reads them.
#pragma once

#include <QByteArray>

// Two bytes: bits 7 to 0, then bits 15 to 8.
inline QByteArray littleEndian16(int value)
{
    QByteArray bytes(2, '\0');
    bytes[0] = char(value & 0xFF);
    bytes[1] = char((value >> 8) & 0xFF);
    return bytes;
}

// Stores the low 16 bits of the value at the offset.
inline void putLittleEndian16(QByteArray &bytes, int at, int value)
{
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char((value >> 8) & 0xFF);
}

// The 16-bit number at the offset.
inline int littleEndian16At(const QByteArray &bytes, int at)
{
    return quint8(bytes.at(at)) | (quint8(bytes.at(at + 1)) << 8);
}
