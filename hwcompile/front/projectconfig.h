// The project configuration block: 32 bytes of project-wide settings that
// the module firmware reads from the top of flash. hwcompile writes it from a
// "config" document; gattcompile later fills in the packet buffer and PS
// store page counts and appends it to the attribute database image.
#pragma once

#include <QByteArray>
#include <QString>

class QDomDocument;
class QFile;

struct ProjectConfigBlock {
    // Byte offsets; 16-bit fields are least significant byte first.
    // Offsets 0 to 20 are reserved and stay 0.
    enum Offset {
        ScriptTimeout = 21,  // 2 bytes
        PsStorePages = 23,   // filled in by gattcompile
        PacketBuffers = 24,  // filled in by gattcompile
        MaxConnections = 25, // 0 when the document does not say
        CoreRamEnd = 26,     // 2 bytes: end of the firmware core's RAM
        ConfigFlags = 28,
        Marker = 29,         // 3 bytes: 37 00 BF
        Size = 32
    };

    QByteArray bytes = QByteArray(Size, '\0');
    QString memoryMapFile;

    void setUint16(int offset, int value)
    {
        bytes[offset] = char(value & 0xFF);
        bytes[offset + 1] = char((value >> 8) & 0xFF);
    }
};

// Sets CoreRamEnd from the size of the xdata segment in the memory map file.
void readMemoryMap(ProjectConfigBlock &block);

// Fills the block from the memory map and the elements of the "config"
// document and writes its 32 bytes to the output. Invalid values end the run.
void compileConfig(ProjectConfigBlock &block, const QDomDocument &document, QFile &output);
