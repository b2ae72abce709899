/*
 * Takes a description through the parser, the numbering of attributes, the image, the memory
 * budget and the listing, each step using what the ones before it made. The first step that fails
 * ends the run with the diagnostics gathered so far. The header comes last and stands apart: its
 * failure goes to its own fields and leaves the run a success.
 */
#include "gattinmemory.h"

#include "configblock.h"
#include "gattparser.h"
#include "header.h"
#include "image.h"
#include "listing.h"
#include "numbers.h"
#include "report.h"
#include "serialise.h"

namespace {

// As in compilegatt.cpp: attribute RAM ends at the top of RAM, the
// configuration block at the base address, by default the top of flash.
constexpr int RamTop = 0x1F00;
constexpr int FlashTop = DefaultFlashBaseAddress;

// The run is taken by value and handed back, so what was gathered before the error is kept and the
// error stands last.
GattCompilation failed(GattCompilation run, const Error &error)
{
    run.ok = false;
    run.diagnostics.append(errorDiagnostic(error, gattinmemory::InputName));
    return run;
}

} // namespace

namespace gattinmemory {

const QString InputName = QStringLiteral("gatt.xml");

int baseAddress()
{
    return DefaultFlashBaseAddress;
}

QByteArray configurationBlock()
{
    // 00*21, script time-out 1000, PS store pages and packet buffers to be
    // filled in, 1 connection, core RAM end 0x0DAC, no flag, the marker.
    QByteArray block(ConfigBlock::Size, '\0');
    // Low byte first: E8 03 is 0x03E8, or 1000. The 11 bytes replace as many zeros behind the
    // first 21, so the block keeps its length.
    const char tail[] = {char(0xE8), 0x03, 0x00, 0x00, 0x01, char(0xAC), 0x0D, 0x00, 0x37, 0x00, char(0xBF)};
    block.replace(ConfigBlock::ScriptTimeout, int(sizeof tail), tail, int(sizeof tail));
    return block;
}

} // namespace gattinmemory

GattCompilation compileGattInMemory(const QByteArray &description)
{
    GattCompilation run;
    GATTParser parser;
    parser.reading.file = gattinmemory::InputName;
    const Status read = parser.readDocument(description);
    run.diagnostics += parser.reading.diagnostics;
    if (!read)
        return failed(run, read.error());
    Result<AttributeDatabase> database = numberAttributes(parser.model);
    if (!database)
        return failed(run, database.error());

    QByteArray block = gattinmemory::configurationBlock();
    // The database has to end where the block begins, since the block is appended straight after
    // the image.
    const int databaseTop = gattinmemory::baseAddress() - int(block.size());
    const Result<Image> image = buildImage(parser.model, *database, databaseTop, RamTop, {});
    if (!image)
        return failed(run, image.error());
    const MemoryReport report = memoryReport(image->sections, int(database->ramData.size()), block, RamTop, FlashTop);
    run.report = report.text.toUtf8();
    // Writes into the block, so it must come before the block is appended to the image; when it
    // fails, the report is already kept.
    const Status budget = storeMemoryBudget(block, report);
    if (!budget)
        return failed(run, budget.error());

    run.ok = true;
    run.file = image->bytes + block;
    run.listing = attributeListing(*database).toUtf8();
    run.attributeCount = int(database->attributes.size());

    const Result<QByteArray> header = handleHeader(parser.model, *database, gattinmemory::InputName,
                                                   QStringLiteral("GATT"));
    if (header) {
        run.headerOk = true;
        run.header = *header;
    } else {
        run.headerError.append(errorDiagnostic(header.error(), gattinmemory::InputName));
    }
    return run;
}

QMap<QString, QByteArray> gattContents(const QByteArray &description)
{
    return {{gattinmemory::InputName, description}};
}
