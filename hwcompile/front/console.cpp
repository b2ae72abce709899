/*
 * Writes bytes unchanged to the chosen stream with a flush after each text, and builds errors
 * bound for standard error.
 */
#include "console.h"

#include <cstdio>

void print(Error::Stream stream, const QByteArray &text)
{
    std::FILE *file = stream == Error::StandardOutput ? stdout : stderr;
    std::fwrite(text.constData(), 1, size_t(text.size()), file);
    std::fflush(file);
}

Error fileError(QByteArray text)
{
    Error error;
    error.text = std::move(text);
    error.stream = Error::StandardError;
    return error;
}
