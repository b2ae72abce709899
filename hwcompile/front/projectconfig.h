// The project configuration block: 32 bytes of project-wide settings that
// the module firmware reads from the top of flash (layout in configblock.h).
// hwcompile builds it from a "config" document and the firmware core's
// memory map.
#pragma once

#include "configblock.h"
#include "error.h"

#include <QByteArray>
#include <QString>

class QDomDocument;

struct ProjectConfigBlock {
    QByteArray bytes = QByteArray(ConfigBlock::Size, '\0');
    QString memoryMapFile;
};

// Sets CoreRamEnd from the size of the xdata segment in the memory map file.
// A map that cannot be opened or parsed is an error about the file.
Status readMemoryMap(ProjectConfigBlock &block);

// Fills the block from the memory map and the elements of the "config"
// document. The memory map is read first, so its errors come first; an
// invalid value or an unknown child is an error about that child.
Status compileConfig(ProjectConfigBlock &block, const QDomDocument &document);
