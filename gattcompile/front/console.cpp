/*
 * Sends bytes unchanged to stdout or stderr, text going through the byte overload.
 */
#include "console.h"

#include <cstdio>

void print(const QByteArray &bytes)
{
    // Written by count, so embedded zero bytes pass.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void print(const QString &text)
{
    print(text.toUtf8());
}

void printError(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
