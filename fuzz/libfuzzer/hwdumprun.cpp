/*
 * Runs the hwdump command in process on a block held in memory, which the reader passed in returns
 * whatever name is asked for.
 */
#include "keptrun.h"

#include "files.h"
#include "hwdumpcommand.h"

ProgramRun dumpBlock(const QByteArray &block, bool json)
{
    QList<QByteArray> words{"block.bin"};
    if (json)
        words.prepend("--json");
    return runKept([&](Console &console) {
        return runHwdump(QStringLiteral("hwdump"), QStringLiteral("fuzz"), words, console,
                         [&](const QByteArray &, qint64 maxSize) { return contentRead(block, maxSize); });
    });
}
