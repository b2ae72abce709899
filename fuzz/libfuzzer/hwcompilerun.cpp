#include "keptrun.h"

#include "runhwcompile.h"

// hwcompile's compilation in memory, as a run of the program makes it
// between reading its files and writing its block; the file layer around it
// (refusals, emptying, replacing) is the files test's.
HwRun compileHw(const QByteArray &document, const QByteArray *memoryMap)
{
    HwSources sources;
    sources.document = document;
    sources.inputName = QStringLiteral("document.xml");
    if (memoryMap) {
        sources.memoryMap = *memoryMap;
        sources.memoryMapName = QStringLiteral("ble.mem");
    }
    HwRun run;
    run.run = runKept([&](Console &console) { return compileInMemory("hwcompile", sources, false, console, run.block); });
    return run;
}
