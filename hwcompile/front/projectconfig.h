// The project configuration block: 32 bytes of project-wide settings that
// the module firmware reads from the top of flash (layout in configblock.h).
// hwcompile builds it from a "config" document and the firmware core's
// memory map.
#pragma once

#include "configblock.h"
#include "error.h"
#include "hwreading.h"
#include "reading.h"

#include <QByteArray>
#include <QString>

#include "xmldocument.h"

struct ProjectConfigBlock {
    QByteArray bytes = QByteArray(ConfigBlock::Size, '\0');
    QString memoryMapFile;
};

// What reading a config document leaves beside its block: what was read of
// the document and of the memory map, with their diagnostics. The program
// names the document's file.
struct ConfigReading {
    QString program; // the name under which the command line's diagnostics speak
    DocumentReading document;
    DocumentReading memoryMap; // its file is the block's memoryMapFile
    QByteArray memoryMapPath;  // the same name, as the command line gives it
    // The memory map's bytes when they are already read (a compilation in
    // memory); null: the file is read.
    const QByteArray *memoryMapContent = nullptr;
};

// Sets CoreRamEnd from the size of the xdata segment in the memory map file.
// A map that cannot be opened or parsed is an error about the file.
Status readMemoryMap(ProjectConfigBlock &block, ConfigReading &reading);

// Fills the block from the memory map and the elements of the "config"
// document. The memory map is read first, so its errors come first; an
// invalid value or an unknown child is an error about that child. After a
// compilation without error, what the document and the memory map hold and
// hwcompile does not read has its warning.
Status compileConfig(ProjectConfigBlock &block, const XmlDocument &document, ConfigReading &reading);
