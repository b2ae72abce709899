// libFuzzer target: hwdump's decoders of the configuration blocks, in text
// and in JSON. Byte 0 of the input chooses the block (bit 0 clear: the
// project configuration block, of any length, as gattdump also hands it
// over; set: the hardware configuration block, whose missing bytes read as
// 0xFF) and what is printed (bit 1: the JSON, else the text); the rest is
// the block. The JSON is checked to read back as printed, and the text to
// hold no control character.
#include "configblock.h"
#include "hardwaredecode.h"
#include "hardwareprint.h"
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
    if (size < 1)
        return 0;
    const bool json = data[0] & 2;
    const QByteArray block(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (data[0] & 1) {
        if (block.size() > HardwareBlockSize)
            return 0; // hwdump reads no more
        const HardwareConfig config = decodeHardware(block);
        if (json)
            checkJsonRoundTrip(hardwareJson(config), "the hardware JSON");
        else
            checkPrintedLines(describeHardware(config), "the hardware dump");
    } else {
        const ProjectConfig config = decodeProjectConfig(block);
        if (json)
            checkJsonRoundTrip(projectConfigJson(config), "the project configuration JSON");
        else
            checkPrintedLines(describeProjectConfig(config), "the project configuration dump");
    }
    return 0;
}
