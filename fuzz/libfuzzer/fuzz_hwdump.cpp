// libFuzzer target: hwdump run in process on a configuration block. Byte 0
// of the input chooses the block (bit 0 clear: the 32-byte project
// configuration block; set: the 256-byte hardware configuration block) and
// what is printed (bit 1: the JSON, else the text); the rest is the block,
// cut to its size or filled up with 0xFF, as erased flash reads. The JSON
// must read back, the text hold no control character.
#include "configblock.h"
#include "hardwarelayout.h"
#include "invariants.h"
#include "programruns.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool json = data[0] & 2;
    const int length = (data[0] & 1) ? HardwareBlockSize : ConfigBlock::Size;
    QByteArray block(reinterpret_cast<const char *>(data + 1), qsizetype(std::min(size - 1, size_t(length))));
    block.append(QByteArray(length - block.size(), char(0xFF)));
    const ProgramRun run = dumpBlock(block, json);
    FUZZ_REQUIRE(run.status == 0 && run.err.isEmpty(),
                 QStringLiteral("hwdump refuses a block of %1 bytes: %2").arg(length).arg(QString::fromUtf8(run.err)));
    if (json)
        checkJson(run.out, "the JSON dump");
    else
        checkPrintedText(run.out, "the dump");
    return 0;
}
