#include "console.h"

#include <cstdio>

void print(Console &console, Error::Stream stream, const QByteArray &text)
{
    const bool output = stream == Error::StandardOutput;
    if (console.keep) {
        (output ? console.output : console.errors) += text;
        return;
    }
    std::FILE *file = output ? stdout : stderr;
    const bool written = std::fwrite(text.constData(), 1, size_t(text.size()), file) == size_t(text.size())
                         && std::fflush(file) == 0;
    if (!written && output)
        console.lost = true;
}

void print(Console &console, Error::Stream stream, const QString &text)
{
    print(console, stream, text.toUtf8());
}

int exitStatus(Console &console, int status)
{
    if (!console.keep && (std::fflush(stdout) != 0 || std::ferror(stdout)))
        console.lost = true;
    return console.lost ? 1 : status;
}
