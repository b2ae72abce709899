// The fixed inputs that the targets give the compilers beside the fuzzed one.
#include "programruns.h"

#include "configblock.h"

QByteArray givenConfigBlock()
{
    // 00*21, script time-out 1000, PS store pages and packet buffers to be
    // filled in, 1 connection, core RAM end 0x0DAC, no flag, the marker.
    QByteArray block(ConfigBlock::Size, '\0');
    const char tail[] = {char(0xE8), 0x03, 0x00, 0x00, 0x01, char(0xAC), 0x0D, 0x00, 0x37, 0x00, char(0xBF)};
    block.replace(ConfigBlock::ScriptTimeout, int(sizeof tail), tail, int(sizeof tail));
    return block;
}

QByteArray exampleMemoryMap()
{
    return "<memory>\n"
           "    <segment name=\"code\" address=\"0x0000\" size=\"98304\"/>\n"
           "    <segment name=\"xdata\" address=\"0x0000\" size=\"3500\"/>\n"
           "</memory>\n";
}
