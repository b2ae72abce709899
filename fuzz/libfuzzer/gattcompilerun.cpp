#include "keptrun.h"

#include "compilegatt.h"
#include "numbers.h"

// gattcompile's compilation in memory, as a run of the program makes it
// between reading its files and writing its outputs; the file layer around
// it (refusals, emptying, replacing) is the files test's.
GattRun compileGatt(const QByteArray &description, bool withHeader)
{
    GattSources sources;
    sources.description = description;
    sources.inputName = QStringLiteral("gatt.xml");
    sources.configBlock = givenConfigBlock();
    sources.budget = true;
    sources.configName = QStringLiteral("config.bin");
    sources.databaseTop = DefaultFlashBaseAddress - int(sources.configBlock.size());
    sources.header = withHeader;
    GattRun run;
    GattBuild build;
    run.run = runKept([&](Console &console) { return compileDescription(sources, false, console, {}, build); });
    run.output = build.output;
    run.listing = build.listing;
    run.header = build.header;
    return run;
}
