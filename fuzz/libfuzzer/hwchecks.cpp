#include "hwchecks.h"

#include "configblock.h"
#include "invariants.h"
#include "programruns.h"

namespace {

// Hardware block: settings 0 to 33, fill 0xFF from 34 to 254, the debug lock at 255.
constexpr int HardwareSize = 256;
constexpr int FillStart = 34;
constexpr int FillEnd = 255;

// Project configuration block: reserved bytes 0 to 20, the two counts that
// gattcompile fills in, at most 8 connections, five flags.
constexpr int ReservedEnd = 21;
constexpr int MaxConnections = 8;
constexpr int KnownFlags = 0x1F;

void checkHardwareBlock(const QByteArray &block)
{
    for (int i = FillStart; i < FillEnd; ++i)
        FUZZ_REQUIRE(quint8(block.at(i)) == 0xFF,
                     QStringLiteral("hardware block byte %1 of the fill is %2: %3")
                         .arg(i)
                         .arg(quint8(block.at(i)), 2, 16, QLatin1Char('0'))
                         .arg(hexPreview(block, HardwareSize)));
}

void checkConfigBlock(const QByteArray &block)
{
    const QString bytes = hexPreview(block);
    FUZZ_REQUIRE(block.mid(ConfigBlock::Marker) == QByteArray("\x37\x00\xBF", 3),
                 QStringLiteral("a config block without its marker: %1").arg(bytes));
    FUZZ_REQUIRE(block.left(ReservedEnd) == QByteArray(ReservedEnd, '\0'),
                 QStringLiteral("a config block with reserved bytes set: %1").arg(bytes));
    FUZZ_REQUIRE(block.at(ConfigBlock::PsStorePages) == 0 && block.at(ConfigBlock::PacketBuffers) == 0,
                 QStringLiteral("a config block with gattcompile's counts set: %1").arg(bytes));
    FUZZ_REQUIRE(quint8(block.at(ConfigBlock::MaxConnections)) <= MaxConnections,
                 QStringLiteral("a config block with more than %1 connections: %2").arg(MaxConnections).arg(bytes));
    FUZZ_REQUIRE((quint8(block.at(ConfigBlock::Flags)) & ~KnownFlags) == 0,
                 QStringLiteral("a config block with unknown flags: %1").arg(bytes));
}

} // namespace

void checkHwCompilation(const QByteArray &document, const QByteArray *memoryMap)
{
    const HwRun run = compileHw(document, memoryMap);
    checkDiagnostics(run.run.err, run.run.status, true);
    if (run.run.status != 0) {
        FUZZ_REQUIRE(run.block.isEmpty(), QStringLiteral("a failure leaves a block: %1").arg(hexPreview(run.block)));
    } else {
        FUZZ_REQUIRE(run.block.size() == HardwareSize || run.block.size() == ConfigBlock::Size,
                     QStringLiteral("a success leaves a block of %1 bytes").arg(run.block.size()));
        if (run.block.size() == HardwareSize)
            checkHardwareBlock(run.block);
        else
            checkConfigBlock(run.block);
    }

    const HwRun again = compileHw(document, memoryMap);
    FUZZ_REQUIRE(again.run.status == run.run.status && again.block == run.block,
                 QStringLiteral("a second run writes another block:\n%1\n%2")
                     .arg(hexPreview(run.block, HardwareSize), hexPreview(again.block, HardwareSize)));
    FUZZ_REQUIRE(again.run.err == run.run.err && again.run.out == run.run.out,
                 QStringLiteral("a second run says otherwise:\n%1---\n%2")
                     .arg(QString::fromUtf8(run.run.out + run.run.err), QString::fromUtf8(again.run.out + again.run.err)));
}
