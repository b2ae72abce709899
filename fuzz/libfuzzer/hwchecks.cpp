/*
 * Compiles a document, checks the diagnostics against the exit status, then checks the block byte
 * by byte and compiles the same input again to compare. The length of the block alone decides
 * which layout it is held to. The first check that fails ends the matter, so the later ones can
 * rely on what the earlier ones established, above all on the length.
 */
#include "hwchecks.h"

#include "configblock.h"
#include "hardwarelayout.h"
#include "invariants.h"
#include "programruns.h"

namespace {

// SettingsEnd is the first byte of the fill and LockBits the first one behind it; the caller has
// checked the length, so at() stays within the block.
void checkHardwareBlock(const QByteArray &block)
{
    // The fill between the settings and the debug lock.
    for (int i = SettingsEnd; i < LockBits; ++i)
        FUZZ_REQUIRE(quint8(block.at(i)) == Unset,
                     QStringLiteral("hardware block byte %1 of the fill is %2: %3")
                         .arg(i)
                         .arg(quint8(block.at(i)), 2, 16, QLatin1Char('0'))
                         .arg(hexPreview(block, HardwareBlockSize)));
}

void checkConfigBlock(const QByteArray &block)
{
    const QString bytes = hexPreview(block);
    // mid() without a length runs to the end of the block, so the marker must be there and be the
    // last thing in it.
    FUZZ_REQUIRE(block.mid(ConfigBlock::Marker) == QByteArray(ConfigBlock::MarkerBytes, ConfigBlock::MarkerLength),
                 QStringLiteral("a config block without its marker: %1").arg(bytes));
    FUZZ_REQUIRE(block.left(ConfigBlock::ReservedEnd) == QByteArray(ConfigBlock::ReservedEnd, '\0'),
                 QStringLiteral("a config block with reserved bytes set: %1").arg(bytes));
    FUZZ_REQUIRE(block.at(ConfigBlock::PsStorePages) == 0 && block.at(ConfigBlock::PacketBuffers) == 0,
                 QStringLiteral("a config block with gattcompile's counts set: %1").arg(bytes));
    // The cast matters where char is signed: a byte 0xFF would read as -1 there and pass as a
    // small count.
    FUZZ_REQUIRE(quint8(block.at(ConfigBlock::MaxConnections)) <= ConfigBlock::MaxConnectionCount,
                 QStringLiteral("a config block with more than %1 connections: %2").arg(ConfigBlock::MaxConnectionCount).arg(bytes));
    FUZZ_REQUIRE((quint8(block.at(ConfigBlock::Flags)) & ~ConfigBlock::KnownFlags) == 0,
                 QStringLiteral("a config block with unknown flags: %1").arg(bytes));
}

} // namespace

void checkHwCompilation(const QByteArray &document, const QByteArray *memoryMap)
{
    // A null memoryMap compiles the document without a map, which differs from passing an empty
    // one.
    const HwRun run = compileHw(document, memoryMap);
    checkDiagnostics(run.run.err, run.run.status, true);
    if (run.run.status != 0) {
        FUZZ_REQUIRE(run.block.isEmpty(), QStringLiteral("a failure leaves a block: %1").arg(hexPreview(run.block)));
    } else {
        FUZZ_REQUIRE(run.block.size() == HardwareBlockSize || run.block.size() == ConfigBlock::Size,
                     QStringLiteral("a success leaves a block of %1 bytes").arg(run.block.size()));
        if (run.block.size() == HardwareBlockSize)
            checkHardwareBlock(run.block);
        else
            checkConfigBlock(run.block);
    }

    // The second run shares the process with the first, so anything the first left behind that
    // changes the result shows up here as a difference.
    const HwRun again = compileHw(document, memoryMap);
    FUZZ_REQUIRE(again.run.status == run.run.status && again.block == run.block,
                 QStringLiteral("a second run writes another block:\n%1\n%2")
                     .arg(hexPreview(run.block, HardwareBlockSize), hexPreview(again.block, HardwareBlockSize)));
    FUZZ_REQUIRE(again.run.err == run.run.err && again.run.out == run.run.out,
                 QStringLiteral("a second run says otherwise:\n%1---\n%2")
                     .arg(QString::fromUtf8(run.run.out + run.run.err), QString::fromUtf8(again.run.out + again.run.err)));
}
