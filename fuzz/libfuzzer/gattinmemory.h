// gattcompile's compilation in memory: the steps of compileGatt()
// (gattcompile/front/compilegatt.cpp) from the description's bytes to the
// output file's bytes, the listing, the memory report and the header,
// without files or a console. The base address is the default, no blob is
// given and the configuration block is a fixed one that hwcompile makes
// (one connection, core RAM end 0x0DAC).
#pragma once

#include "diagnostics.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

struct GattCompilation {
    // The run without --header: what gattcompile leaves.
    bool ok = false;
    QVector<Diagnostic> diagnostics;
    QByteArray file;    // the output after a success: image, then the configuration block
    QByteArray listing; // the listing file after a success
    QByteArray report;  // the memory report printed
    int attributeCount = 0;

    // With --header as well: the header's step, taken after a success.
    bool headerOk = false;
    QByteArray header;
    QVector<Diagnostic> headerError; // the step's error, when it failed
};

namespace gattinmemory {

// The name under which the diagnostics speak of the description.
extern const QString InputName;
// The base address given and the configuration block given.
int baseAddress();
QByteArray configurationBlock();

} // namespace gattinmemory

GattCompilation compileGattInMemory(const QByteArray &description);

// The contents by the names the diagnostics give, for their places.
QMap<QString, QByteArray> gattContents(const QByteArray &description);
