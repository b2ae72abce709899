// libFuzzer target: a document through hwcompile's compilation in memory,
// compiled by its root element as hwcompile compiles it (a config document
// with a memory map such as the firmware core's linker leaves).
#include "hwchecks.h"
#include "hwinmemory.h"
#include "invariants.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkHwCompilation(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)),
                       hwinmemory::exampleMemoryMap());
    return 0;
}
