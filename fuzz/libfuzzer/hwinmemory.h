// hwcompile's compilation in memory: the steps of compile() in
// hwcompile/front/driver.cpp once the document is read (the XML limits, the
// DOM, the root element's compiler) without the output file or a console.
// The memory map of a config document is handed over in memory too.
#pragma once

#include "diagnostics.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

struct HwCompilation {
    bool ok = false;
    enum Kind { Other, Hardware, Config } kind = Other; // by the root element
    QVector<Diagnostic> diagnostics; // the error's included, last
    QByteArray block;                 // what the output holds after a success
    QMap<QString, QByteArray> contents; // the files' contents, by the names the diagnostics give
};

namespace hwinmemory {

// The names under which the diagnostics speak of the document and the map.
extern const QString InputName;
extern const QString MemoryMapName;

// A memory map such as the firmware core's linker leaves.
QByteArray exampleMemoryMap();

} // namespace hwinmemory

// Compiles the document by its root element, a config document with the
// memory map given.
HwCompilation compileHwInMemory(const QByteArray &document, const QByteArray &memoryMap);
