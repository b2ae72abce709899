// libFuzzer target: a document through hwcompile, run in process as a
// firmware build runs it (hwcompile DOCUMENT OUTPUT MEMORYMAP), compiled by
// its root element: a config document with a memory map such as the
// firmware core's linker leaves (a hardware document is warned that it
// reads none).
#include "hwchecks.h"
#include "invariants.h"
#include "programruns.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QByteArray map = exampleMemoryMap();
    checkHwCompilation(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), &map);
    return 0;
}
