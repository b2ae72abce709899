#include "console.h"

#include <QFile>

#include <cstdlib>

void print(std::FILE *stream, const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stream);
    std::fflush(stream);
}

void stop(const QByteArray &text)
{
    std::fflush(stdout);
    print(stderr, text);
    std::exit(1);
}

void writeBlock(QFile &output, const QByteArray &block)
{
    if (output.write(block) != block.size() || !output.flush())
        stop("Unable to write:" + output.fileName().toLatin1() + '\n');
}
