/*
 * Writes each text to its stream and remembers in the Console the first failure of standard
 * output, which exitStatus turns into a diagnostic and status 1. Call exitStatus after the last
 * print, since it judges only what has happened by then.
 */
#include "console.h"

#include "diagnostics.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    // Only the first loss keeps its errno, read before another call can change it. A failure of
    // standard error leaves no trace.
    if (!written && output && !console.lost) {
        console.lost = true;
        console.lostError = errno;
    }
}

void print(Console &console, Error::Stream stream, const QString &text)
{
    print(console, stream, text.toUtf8());
}

int exitStatus(Console &console, int status)
{
    if (!console.keep && !console.lost && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
        console.lost = true;
        console.lostError = errno;
    }
    if (!console.lost)
        return status;
    if (!console.keep) {
        const QString reason = console.lostError ? QString::fromLocal8Bit(std::strerror(console.lostError))
                                                 : QStringLiteral("the stream failed");
        const Diagnostic lost{Severity::Error, console.program, {},
                              QStringLiteral("cannot write the standard output: %1").arg(reason)};
        // Printing to standard error cannot set lost, so this report never alters the reason it
        // gives.
        print(console, Error::StandardError, diagnosticLine(lost));
    }
    return 1;
}
