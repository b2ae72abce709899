#include "scratch.h"

#include "compilegatt.h"

GattRun compileGatt(const QByteArray &description, bool withHeader)
{
    const QByteArray input = scratchPath("gatt.xml"), output = scratchPath("out.bin"), listing = scratchPath("list.txt"),
                     config = scratchPath("config.bin"), header = scratchPath("gatt.h");
    putFile(input, description);
    putFile(config, givenConfigBlock());
    QList<QByteArray> words;
    if (withHeader)
        words << "--header" << header;
    words << "--" << input << output << "" << listing << config;
    GattRun run;
    run.run = runKept([&](Console &console) { return runGattcompile("gattcompile", "fuzz", words, console); });
    run.output = takeFile(output);
    run.listing = takeFile(listing);
    run.header = withHeader ? takeFile(header) : QByteArray();
    return run;
}
