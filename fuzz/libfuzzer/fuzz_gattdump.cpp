// libFuzzer target: gattdump run in process on an output file of
// gattcompile, as a dump, as JSON and as a check. The first 7 bytes of the
// input choose the command line's options, the rest is the file:
//   byte 0      bits 0-1, the base address: 0 or 3 the default; 1 the 24
//               bits of bytes 1 to 3; 2 the 32 bits of bytes 1 to 4, as 8
//               hex digits; bits 2-3, what is printed: 0 the dump, 1 the
//               problems alone (--check), 2 the JSON (--json), 3 the JSON of
//               the problems (--json --check)
//   byte 5      the configuration file's length: 32 below 0xC0, else
//               byte - 0xC0 (0 to 62), and 0xFF the longest taken
//   byte 6      the blob count: inferred below 0x80, else its low 3 bits
// Seeds: 7 zero bytes, then an image. What is printed must hold no control
// character, and the JSON must read back.
#include "imagedecode.h"
#include "invariants.h"
#include "programruns.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr int OptionBytes = 7;

QList<QByteArray> optionsOf(const QByteArray &head)
{
    const auto at = [&](int i) { return quint32(quint8(head.at(i))); };
    QList<QByteArray> words;
    switch (at(0) % 4) {
    case 1:
        words << "--base" << QByteArray::number(at(1) << 16 | at(2) << 8 | at(3), 16);
        break;
    case 2:
        words << "--base" << QByteArray::number(at(1) << 24 | at(2) << 16 | at(3) << 8 | at(4), 16).rightJustified(8, '0');
        break;
    default:
        break;
    }
    if (at(5) == 0xFF)
        words << "--config-length" << QByteArray::number(MaxConfigLength);
    else if (at(5) >= 0xC0)
        words << "--config-length" << QByteArray::number(at(5) - 0xC0);
    if (at(6) >= 0x80)
        words << "--blobs" << QByteArray::number(at(6) & 7);
    const int mode = (at(0) >> 2) & 3;
    if (mode & 1)
        words << "--check";
    if (mode & 2)
        words << "--json";
    return words;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < size_t(OptionBytes))
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> options = optionsOf(input.left(OptionBytes));
    const ProgramRun run = dumpImage(input.mid(OptionBytes), options);
    FUZZ_REQUIRE(run.status == 0 || run.status == 1,
                 QStringLiteral("exit status %1: %2").arg(run.status).arg(QString::fromUtf8(run.err)));
    checkPrintedText(run.err, "the problems");
    if (options.contains("--json") && !run.out.isEmpty())
        checkJson(run.out, "the JSON dump");
    else if (options.contains("--json")) // a base address that gattdump refuses
        FUZZ_REQUIRE(run.status == 1 && run.err.contains("usage:"),
                     QStringLiteral("no JSON printed: %1").arg(QString::fromUtf8(run.err)));
    else
        checkPrintedText(run.out, "the dump");
    return 0;
}
