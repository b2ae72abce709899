// libFuzzer target: a config document and the memory map of the firmware
// core through hwcompile (hwcompile DOCUMENT OUTPUT MEMORYMAP). The input is
// the document, a line "----ble.mem----", and the memory map; without that
// line it is the document alone, compiled with a memory map such as the
// core's linker leaves.
#include "hwchecks.h"
#include "invariants.h"
#include "programruns.h"

#include <cstddef>
#include <cstdint>

namespace {

const QByteArray Separator = "\n----ble.mem----\n";

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype separator = input.indexOf(Separator);
    if (separator < 0) {
        static const QByteArray example = exampleMemoryMap();
        checkHwCompilation(input, &example);
    } else {
        const QByteArray map = input.mid(separator + Separator.size());
        checkHwCompilation(input.left(separator), &map);
    }
    return 0;
}
