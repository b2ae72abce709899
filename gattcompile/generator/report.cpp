#include "report.h"

#include "gattparser.h"

namespace {

// What the firmware needs beside the attribute database.
constexpr int RamPerConnection = 392;
constexpr int PacketBufferSize = 39;
constexpr int CoreFlashReserved = 0x18000;
constexpr int FlashPageSize = 2048;
constexpr int MinPsStorePages = 2;

// Fields of the project configuration block that the report reads and fills.
constexpr int PsStorePagesByte = 23;
constexpr int PacketBuffersByte = 24;
constexpr int MaxConnectionsByte = 25;
constexpr int CoreRamEndByte = 26;

constexpr QChar AddressSign = u'@';
constexpr QChar ResultSign = u'=';
constexpr QChar UseSign = u'-';

int coreRamEnd(const QByteArray &block)
{
    if (block.size() >= CoreRamEndByte + 2)
        return qint16(quint8(block.at(CoreRamEndByte)) | (quint8(block.at(CoreRamEndByte + 1)) << 8));
    if (block.size() == CoreRamEndByte + 1)
        return quint8(block.at(CoreRamEndByte));
    return 0;
}

// A block without a connection count means one connection.
int connections(const QByteArray &block)
{
    if (block.size() > MaxConnectionsByte && block.at(MaxConnectionsByte) != 0)
        return quint8(block.at(MaxConnectionsByte));
    return 1;
}

void storeByte(QByteArray &block, int at, int value)
{
    if (block.size() <= at)
        block.append(QByteArray(at + 1 - block.size(), '\0'));
    block[at] = char(value & 0xFF);
}

QString heading(const char *title)
{
    return QStringLiteral("\n%1\n%2\n").arg(QLatin1String(title), QString(49, u'-'));
}

} // namespace

QString reportLine(const QString &label, QChar sign, int value)
{
    return QStringLiteral("%1%2 0x%3%4\n")
        .arg(label, -32)
        .arg(sign)
        .arg(value, 5, 16, QLatin1Char('0'))
        .arg(value, 8);
}

void printMemoryReport(GATTParser &parser, QByteArray &block, int ramTop, int flashTop)
{
    const int ramEnd = coreRamEnd(block);
    const int connectionCount = connections(block);
    const int ramLeft = ramTop - ramEnd;
    const int attributeRam = int(parser.ramData.size());
    const int connectionRam = RamPerConnection * connectionCount;
    const int packetBuffers = (ramLeft - attributeRam - connectionRam) / PacketBufferSize;

    emit parser.infoText(heading("RAM Memory"));
    emit parser.infoText(reportLine(QStringLiteral("Core RAM end"), AddressSign, ramEnd));
    emit parser.infoText(reportLine(QStringLiteral("Top of RAM"), AddressSign, ramTop));
    emit parser.infoText(reportLine(QStringLiteral("RAM left for data"), ResultSign, ramLeft));
    emit parser.infoText(reportLine(QStringLiteral("Attribute RAM"), UseSign, attributeRam));
    emit parser.infoText(reportLine(QStringLiteral("Connections%1").arg(connectionCount, 20), UseSign,
                                    connectionRam));
    emit parser.infoText(reportLine(QStringLiteral("RAM for packet buffers%1").arg(packetBuffers, 9), UseSign,
                                    PacketBufferSize * packetBuffers));
    storeByte(block, PacketBuffersByte, packetBuffers);

    const int flashLeft = flashTop - CoreFlashReserved;
    emit parser.infoText(heading("Flash Memory"));
    emit parser.infoText(reportLine(QStringLiteral("Core flash reserved"), AddressSign, CoreFlashReserved));
    emit parser.infoText(reportLine(QStringLiteral("Top of flash"), AddressSign, flashTop));
    emit parser.infoText(reportLine(QStringLiteral("Flash left for data"), ResultSign, flashLeft));
    int flashAfterImage = flashLeft;
    for (const ImageSection &section : parser.sections) {
        emit parser.infoText(reportLine(section.name, UseSign, section.size));
        flashAfterImage -= section.size;
    }
    const int psStorePages = flashAfterImage / FlashPageSize;
    emit parser.infoText(reportLine(QStringLiteral("Flash for PS Store%1").arg(psStorePages, 13), UseSign,
                                    FlashPageSize * psStorePages));
    storeByte(block, PsStorePagesByte, psStorePages);

    if (packetBuffers < 1)
        parser.fail(QStringLiteral("No packet buffers available\n"));
    if (psStorePages < MinPsStorePages)
        parser.fail(QStringLiteral("At least 2 pages is required for PS Store\n"));
}
