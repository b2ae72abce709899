/*
 * Works out what RAM and flash remain beside the attribute database, as a text report and as two
 * counts. memoryReport() only reads the configuration block; storeMemoryBudget() then writes the
 * counts from that report into it. A shortage is an error only in the second step, so the report
 * can still be shown.
 */
#include "report.h"

#include "bytes.h"
#include "configblock.h"

namespace {

// What the firmware needs beside the attribute database.
constexpr int RamPerConnection = 392;
using ConfigBlock::PacketBufferSize;
constexpr int CoreFlashReserved = 0x18000;
using ConfigBlock::FlashPageSize;
constexpr int MinPsStorePages = 2;

// The signs tell an address, a remainder and an amount taken from that remainder apart.
constexpr QChar AddressSign = u'@';
constexpr QChar ResultSign = u'=';
constexpr QChar UseSign = u'-';

// The configuration file may be of any length: a field past its end is 0,
// and a core RAM end cut after its first byte is that byte.
int coreRamEnd(const QByteArray &block)
{
    if (block.size() >= ConfigBlock::CoreRamEnd + 2)
        return qint16(littleEndian16At(block, ConfigBlock::CoreRamEnd));
    if (block.size() == ConfigBlock::CoreRamEnd + 1)
        return quint8(block.at(ConfigBlock::CoreRamEnd));
    return 0;
}

// A block without a connection count means one connection.
int connections(const QByteArray &block)
{
    if (block.size() > ConfigBlock::MaxConnections && block.at(ConfigBlock::MaxConnections) != 0)
        return quint8(block.at(ConfigBlock::MaxConnections));
    return 1;
}

void storeByte(QByteArray &block, int at, int value)
{
    // A short block grows with zeros just far enough: 3 bytes and position 5 append 3 more.
    if (block.size() <= at)
        block.append(QByteArray(at + 1 - block.size(), '\0'));
    block[at] = char(value & 0xFF);
}

QString heading(const char *title)
{
    return QStringLiteral("\n%1\n%2\n").arg(QLatin1String(title), QString(49, u'-'));
}

} // namespace

// The label is padded to 32 columns, then the value follows in hexadecimal and decimal: 392 gives
// 0x00188 and 392.
QString reportLine(const QString &label, QChar sign, int value)
{
    return QStringLiteral("%1%2 0x%3%4\n")
        .arg(label, -32)
        .arg(sign)
        .arg(value, 5, 16, QLatin1Char('0'))
        .arg(value, 8);
}

MemoryReport memoryReport(const QVector<ImageSection> &sections, int attributeRam, const QByteArray &block,
                          int ramTop, int flashTop)
{
    MemoryReport report;
    QString &text = report.text;

    const int ramEnd = coreRamEnd(block);
    report.coreRamEnd = ramEnd;
    const int connectionCount = connections(block);
    const int ramLeft = ramTop - ramEnd;
    const int connectionRam = RamPerConnection * connectionCount;
    // Division drops the fraction, so only whole buffers count. When RAM falls short the result is
    // 0 or negative, which storeMemoryBudget() refuses.
    report.packetBuffers = (ramLeft - attributeRam - connectionRam) / PacketBufferSize;

    text += heading("RAM Memory");
    text += reportLine(QStringLiteral("Core RAM end"), AddressSign, ramEnd);
    text += reportLine(QStringLiteral("Top of RAM"), AddressSign, ramTop);
    text += reportLine(QStringLiteral("RAM left for data"), ResultSign, ramLeft);
    text += reportLine(QStringLiteral("Attribute RAM"), UseSign, attributeRam);
    // The count is right-aligned inside the label. Here and in the two similar lines the widths
    // make the label 31 characters, within its column.
    text += reportLine(QStringLiteral("Connections%1").arg(connectionCount, 20), UseSign, connectionRam);
    text += reportLine(QStringLiteral("RAM for packet buffers%1").arg(report.packetBuffers, 9), UseSign,
                       PacketBufferSize * report.packetBuffers);

    const int flashLeft = flashTop - CoreFlashReserved;
    text += heading("Flash Memory");
    text += reportLine(QStringLiteral("Core flash reserved"), AddressSign, CoreFlashReserved);
    text += reportLine(QStringLiteral("Top of flash"), AddressSign, flashTop);
    text += reportLine(QStringLiteral("Flash left for data"), ResultSign, flashLeft);
    int flashAfterImage = flashLeft;
    for (const ImageSection &section : sections) {
        text += reportLine(section.name, UseSign, section.size);
        flashAfterImage -= section.size;
    }
    // Whole pages only; the rest of the flash is not reported.
    report.psStorePages = flashAfterImage / FlashPageSize;
    text += reportLine(QStringLiteral("Flash for PS Store%1").arg(report.psStorePages, 13), UseSign,
                       FlashPageSize * report.psStorePages);
    return report;
}

Status storeMemoryBudget(QByteArray &block, const MemoryReport &report)
{
    // Both counts are stored before either is checked, so the block is changed even when this
    // fails. Each keeps only its low byte.
    storeByte(block, ConfigBlock::PacketBuffers, report.packetBuffers);
    storeByte(block, ConfigBlock::PsStorePages, report.psStorePages);
    if (report.packetBuffers < 1)
        return failure(QStringLiteral("No packet buffers available\n"));
    if (report.psStorePages < MinPsStorePages)
        return failure(QStringLiteral("At least 2 pages is required for PS Store\n"));
    return {};
}
