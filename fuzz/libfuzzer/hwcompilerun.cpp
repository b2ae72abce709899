#include "scratch.h"

#include "runhwcompile.h"

HwRun compileHw(const QByteArray &document, const QByteArray *memoryMap)
{
    const QByteArray input = scratchPath("document.xml"), output = scratchPath("block.bin"), map = scratchPath("ble.mem");
    putFile(input, document);
    QList<QByteArray> words{input, output};
    if (memoryMap) {
        putFile(map, *memoryMap);
        words << map;
    }
    HwRun run;
    run.run = runKept([&](Console &console) { return runHwcompile("hwcompile", "fuzz", words, console); });
    run.block = takeFile(output);
    return run;
}
