// libFuzzer target: a GATT description through gattcompile's whole
// compilation in memory (reading, numbering, image, memory budget, listing,
// header), with the invariants a firmware build relies on.
#include "gattinmemory.h"
#include "imagecheck.h"
#include "imagedecode.h"
#include "invariants.h"

#include <QList>

#include <cstddef>
#include <cstdint>

namespace {

void requireSame(const GattCompilation &a, const GattCompilation &b, const QByteArray &description)
{
    const QMap<QString, QByteArray> contents = gattContents(description);
    FUZZ_REQUIRE(a.ok == b.ok && a.headerOk == b.headerOk,
                 QStringLiteral("a second compilation of the same description ends otherwise"));
    FUZZ_REQUIRE(printedDiagnostics(a.diagnostics, contents) == printedDiagnostics(b.diagnostics, contents)
                     && printedDiagnostics(a.headerError, contents) == printedDiagnostics(b.headerError, contents),
                 QStringLiteral("a second compilation says other diagnostics:\n%1---\n%2")
                     .arg(QString::fromUtf8(printedDiagnostics(a.diagnostics, contents)),
                          QString::fromUtf8(printedDiagnostics(b.diagnostics, contents))));
    FUZZ_REQUIRE(a.file == b.file, QStringLiteral("a second compilation gives other image bytes:\n%1\n%2")
                                       .arg(hexPreview(a.file, 4096), hexPreview(b.file, 4096)));
    FUZZ_REQUIRE(a.listing == b.listing && a.header == b.header && a.report == b.report,
                 QStringLiteral("a second compilation gives another listing, header or memory report"));
}

// Every line of the listing is "id handle", the handles rising within the
// database: an id (however written) never breaks a line.
void checkListing(const GattCompilation &run)
{
    int previous = 0;
    for (const QByteArray &line : run.listing.split('\n')) {
        if (line.isEmpty())
            continue;
        const int space = line.lastIndexOf(' ');
        bool number = false;
        const int handle = space < 0 ? 0 : line.mid(space + 1).toInt(&number);
        FUZZ_REQUIRE(space > 0 && number && handle > previous && handle <= run.attributeCount,
                     QStringLiteral("listing line '%1' after handle %2, of %3 attributes")
                         .arg(QString::fromUtf8(line))
                         .arg(previous)
                         .arg(run.attributeCount));
        previous = handle;
    }
    FUZZ_REQUIRE(run.listing.isEmpty() || run.listing.endsWith('\n'), QStringLiteral("listing without a last line end"));
}

// The image read back by gattdump's decoder with the options gattcompile
// was given: consistent (a raw service may explain remarks on
// characteristic declarations), every attribute found, the block given back.
void checkImage(const GattCompilation &run, const QByteArray &description)
{
    const QByteArray block = gattinmemory::configurationBlock();
    FUZZ_REQUIRE(run.file.size() > block.size(), QStringLiteral("an image of %1 bytes").arg(run.file.size()));
    const QByteArray stored = run.file.right(block.size());
    for (int i = 0; i < block.size(); ++i) {
        if (i == 23 || i == 24) // the memory budget's counts
            continue;
        FUZZ_REQUIRE(stored.at(i) == block.at(i), QStringLiteral("the configuration block given is changed at byte %1: %2")
                                                      .arg(i)
                                                      .arg(hexPreview(stored)));
    }
    // The budget the firmware reads: a packet buffer at least, two pages of PS store.
    FUZZ_REQUIRE(quint8(stored.at(24)) >= 1 && quint8(stored.at(23)) >= 2,
                 QStringLiteral("a success with a budget the firmware cannot run with: %1").arg(hexPreview(stored)));

    ImageOptions options;
    options.baseAddress = gattinmemory::baseAddress();
    options.configLength = int(block.size());
    options.blobs = 0;
    FUZZ_REQUIRE(run.file.size() <= largestFile(options),
                 QStringLiteral("an output of %1 bytes, over the %2 the decoder reads")
                     .arg(run.file.size())
                     .arg(largestFile(options)));
    const DecodedImage image = decodeImage(run.file, options);
    QByteArray report;
    for (const QString &problem : image.problems)
        report += "out.bin: " + problem.toUtf8() + '\n';
    FUZZ_REQUIRE(image.problems.isEmpty() || rawServiceExplains(description, report),
                 QStringLiteral("the decoder finds the image inconsistent:\n%1image: %2")
                     .arg(QString::fromUtf8(report), hexPreview(run.file, 4096)));
    FUZZ_REQUIRE(image.readable && image.attributes.size() == run.attributeCount && image.block == stored,
                 QStringLiteral("the decoder reads %1 attributes of %2 (readable: %3)")
                     .arg(image.attributes.size())
                     .arg(run.attributeCount)
                     .arg(image.readable));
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
    const GattCompilation run = compileGattInMemory(description);
    const QMap<QString, QByteArray> contents = gattContents(description);

    checkDiagnostics(run.diagnostics, contents, !run.ok);
    if (!run.ok) {
        FUZZ_REQUIRE(run.file.isEmpty() && run.listing.isEmpty() && !run.headerOk && run.header.isEmpty(),
                     QStringLiteral("a failure leaves output bytes"));
    } else {
        checkImage(run, description);
        checkListing(run);
        // With --header the run fails at the header alone, or gives one.
        checkDiagnostics(run.diagnostics + run.headerError, contents, !run.headerOk);
        FUZZ_REQUIRE(run.headerOk == !run.header.isEmpty(), QStringLiteral("a header step without a header"));
    }

    requireSame(run, compileGattInMemory(description), description);
    return 0;
}
