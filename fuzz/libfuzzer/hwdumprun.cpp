#include "scratch.h"

#include "hwdumpcommand.h"

ProgramRun dumpBlock(const QByteArray &block, bool json)
{
    const QByteArray file = scratchPath("dump.bin");
    putFile(file, block);
    QList<QByteArray> words{file};
    if (json)
        words.prepend("--json");
    return runKept([&](Console &console) {
        return runHwdump(QStringLiteral("hwdump"), QStringLiteral("fuzz"), words, console);
    });
}
