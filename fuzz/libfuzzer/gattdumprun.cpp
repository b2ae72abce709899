/*
 * Runs the gattdump command in process on bytes held in memory: the reader passed in ignores the
 * name it is asked for and answers from them.
 */
#include "keptrun.h"

#include "files.h"
#include "gattdumpcommand.h"

ProgramRun dumpImage(const QByteArray &file, const QList<QByteArray> &options)
{
    const QList<QByteArray> words = options + QList<QByteArray>{"--", "image.bin"};
    return runKept([&](Console &console) {
        return runGattdump(QStringLiteral("gattdump"), QStringLiteral("fuzz"), words, console,
                           [&](const QByteArray &, qint64 maxSize) { return contentRead(file, maxSize); });
    });
}
