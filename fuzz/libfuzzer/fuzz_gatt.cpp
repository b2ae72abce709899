// libFuzzer target: a GATT description through gattcompile, run in process
// as a firmware build runs it (image, listing and configuration block, then
// again with --header), with the invariants a build relies on; the image of
// every success passes gattdump --check.
#include "configblock.h"
#include "imagecheck.h"
#include "invariants.h"
#include "programruns.h"

#include <cstddef>
#include <cstdint>

namespace {

QString said(const ProgramRun &run)
{
    return QString::fromUtf8(run.out + run.err);
}

// Every line of the listing is "id handle", the handles rising from 1: an
// id (however written) never breaks a line.
void checkListing(const QByteArray &listing)
{
    int previous = 0;
    for (const QByteArray &line : listing.split('\n')) {
        if (line.isEmpty())
            continue;
        const qsizetype space = line.lastIndexOf(' ');
        bool number = false;
        const int handle = space < 0 ? 0 : line.mid(space + 1).toInt(&number);
        FUZZ_REQUIRE(space > 0 && number && handle > previous && handle <= 0xFFFF,
                     QStringLiteral("listing line '%1' after handle %2").arg(QString::fromUtf8(line)).arg(previous));
        previous = handle;
    }
    FUZZ_REQUIRE(listing.isEmpty() || listing.endsWith('\n'), QStringLiteral("listing without a last line end"));
}

// The output ends with the configuration block given, but for the memory
// budget's counts, which the firmware can run with; gattdump finds the
// image consistent, or remarks only what the description itself wrote.
void checkImage(const QByteArray &description, const GattRun &run)
{
    const QByteArray block = givenConfigBlock();
    FUZZ_REQUIRE(run.output.size() > block.size(), QStringLiteral("an output of %1 bytes").arg(run.output.size()));
    const QByteArray stored = run.output.right(block.size());
    for (int i = 0; i < block.size(); ++i) {
        if (i == ConfigBlock::PsStorePages || i == ConfigBlock::PacketBuffers)
            continue;
        FUZZ_REQUIRE(stored.at(i) == block.at(i), QStringLiteral("the configuration block given is changed at byte %1: %2")
                                                      .arg(i)
                                                      .arg(hexPreview(stored)));
    }
    FUZZ_REQUIRE(quint8(stored.at(ConfigBlock::PacketBuffers)) >= 1 && quint8(stored.at(ConfigBlock::PsStorePages)) >= 2,
                 QStringLiteral("a success with a budget the firmware cannot run with: %1").arg(hexPreview(stored)));
    FUZZ_REQUIRE(run.run.out.startsWith("\nRAM Memory\n"),
                 QStringLiteral("a success without the memory report: %1").arg(said(run.run)));

    const ProgramRun check = dumpImage(run.output, {"--check"});
    FUZZ_REQUIRE(check.status == 0 || descriptionExplains(description, run.run.err, check.err),
                 QStringLiteral("gattdump --check finds the image inconsistent:\n%1image: %2")
                     .arg(QString::fromUtf8(check.err), hexPreview(run.output, 4096)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray description(reinterpret_cast<const char *>(data), qsizetype(size));
    const GattRun run = compileGatt(description, false);
    checkDiagnostics(run.run.err, run.run.status);
    if (run.run.status != 0) {
        FUZZ_REQUIRE(run.output.isEmpty() && run.listing.isEmpty(),
                     QStringLiteral("a failure leaves %1 output bytes, %2 of listing")
                         .arg(run.output.size())
                         .arg(run.listing.size()));
    } else {
        checkImage(description, run);
        checkListing(run.listing);
    }

    // The same again with a header: the same bytes and words, or a failure
    // at the header alone, which leaves every output empty.
    const GattRun again = compileGatt(description, true);
    checkDiagnostics(again.run.err, again.run.status);
    if (again.run.status == 0 || run.run.status != 0) {
        FUZZ_REQUIRE(again.run.status == run.run.status && again.run.err == run.run.err && again.run.out == run.run.out,
                     QStringLiteral("a second run says otherwise:\n%1---\n%2").arg(said(run.run), said(again.run)));
        FUZZ_REQUIRE(again.output == run.output && again.listing == run.listing,
                     QStringLiteral("a second run writes other bytes:\n%1\n%2")
                         .arg(hexPreview(run.output, 4096), hexPreview(again.output, 4096)));
        FUZZ_REQUIRE(again.run.status != 0 || !again.header.isEmpty(), QStringLiteral("a success without a header"));
        FUZZ_REQUIRE(again.run.status == 0 || again.header.isEmpty(), QStringLiteral("a failure leaves a header"));
    } else {
        FUZZ_REQUIRE(again.output.isEmpty() && again.listing.isEmpty() && again.header.isEmpty(),
                     QStringLiteral("a failure at the header leaves output bytes"));
    }
    return 0;
}
