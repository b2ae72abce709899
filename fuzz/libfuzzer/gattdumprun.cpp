#include "scratch.h"

#include "gattdumpcommand.h"

ProgramRun dumpImage(const QByteArray &file, const QList<QByteArray> &options)
{
    const QByteArray image = scratchPath("image.bin");
    putFile(image, file);
    const QList<QByteArray> words = options + QList<QByteArray>{"--", image};
    return runKept([&](Console &console) {
        return runGattdump(QStringLiteral("gattdump"), QStringLiteral("fuzz"), words, console);
    });
}
