/*
 * Decodes a project configuration block into a ProjectConfig and renders that struct as labelled
 * text lines or as a JSON object. Decoding checks field offsets against the block's length, so a
 * number cut off by a short block becomes an empty optional, which the text shows as a phrase and
 * the JSON as null. Both renderers work from the struct alone and need no access to the bytes. Odd
 * input is reported in the output instead of being refused: a wrong length, unknown flag bits, a
 * foreign marker or non-zero reserved bytes.
 */
#include "configprint.h"

#include "bytes.h"
#include "configblock.h"

#include <QJsonArray>

using namespace ConfigBlock;

namespace {

// The length is passed explicitly because the marker contains a zero byte, at which a plain
// C-string constructor would stop.
const QByteArray WrittenMarker = QByteArray(MarkerBytes, MarkerLength);

std::optional<int> byteField(const QByteArray &block, int offset)
{
    if (offset >= block.size())
        return std::nullopt;
    // Where char is signed, the cast keeps bytes from 0x80 up positive: 0xFF becomes 255, not -1.
    return quint8(block.at(offset));
}

std::optional<int> wordField(const QByteArray &block, int offset)
{
    // Both bytes must be present. A block that ends between them gives an absent field, not half a
    // value.
    if (offset + 1 >= block.size())
        return std::nullopt;
    return littleEndian16At(block, offset);
}

// Pads with zeros to the given number of digits. toUpper() applies before the prefix is joined, so
// the x stays small: hex(10, 4) gives 0x000A.
QString hex(int value, int digits)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// The words of the known flag bits, in bit order.
QStringList knownFlagWords(int flags)
{
    QStringList words;
    if (flags & ScriptFlag)
        words << QStringLiteral("script");
    if (flags & WatchdogFlag)
        words << QStringLiteral("watchdog");
    if (flags & ManualConfirmFlag)
        words << QStringLiteral("manual confirmation");
    if (flags & ThroughputPerformanceFlag)
        words << QStringLiteral("throughput for performance");
    if (flags & ThroughputPowerFlag)
        words << QStringLiteral("throughput for low power");
    return words;
}

QString flagWords(int flags)
{
    QStringList words = knownFlagWords(flags);
    // Bits without a name are gathered into one entry, so a set bit is not lost from the text. The
    // flags come from a single byte, so two hex digits are enough.
    if (flags & ~KnownFlags)
        words << QStringLiteral("unknown bits %1").arg(hex(flags & ~KnownFlags, 2));
    return words.isEmpty() ? QStringLiteral("none") : words.join(QLatin1String(", "));
}

QString line(const char *label, const QString &text)
{
    // The negative width pads the label on the right to 17 characters, which lines the values up.
    // The text goes in last, so a percent sign in it is not taken for a placeholder.
    return QStringLiteral("%1%2").arg(QLatin1String(label), -17).arg(text);
}

// The text is built before this is called, even for an absent field. Callers therefore pass
// value_or(0), and the text made from that stand-by 0 is dropped here.
QString absentOr(const std::optional<int> &field, const QString &text)
{
    return field ? text : QStringLiteral("absent (the block is too short)");
}

QString connectionsText(int connections)
{
    if (connections == 0)
        return QStringLiteral("0 (not set: counts as 1)");
    if (connections > MaxConnectionCount)
        return QStringLiteral("%1 (more than %2)").arg(connections).arg(MaxConnectionCount);
    return QString::number(connections);
}

// The two counts are 0 until gattcompile's memory report fills them in.
QString packetBuffersText(int buffers)
{
    if (buffers == 0)
        return QStringLiteral("0 (not filled in)");
    return QStringLiteral("%1 (%2 bytes of RAM)").arg(buffers).arg(buffers * PacketBufferSize);
}

QString psStoreText(int pages)
{
    if (pages == 0)
        return QStringLiteral("0 pages (not filled in)");
    return QStringLiteral("%1 pages (%2 bytes of flash)").arg(pages).arg(pages * FlashPageSize);
}

QString markerText(const QByteArray &marker)
{
    QStringList bytes;
    for (char c : marker)
        bytes << QStringLiteral("%1").arg(quint8(c), 2, 16, QLatin1Char('0')).toUpper();
    QString text = bytes.join(QLatin1Char(' '));
    // The comparison includes the length, so a marker cut short by the end of the block does not
    // match.
    if (marker == WrittenMarker)
        return text + QStringLiteral(" (written by hwcompile)");
    // An empty marker would pass this test too, 0 zeros out of 0 bytes, so the caller has to
    // handle that case first.
    if (marker.count('\0') == marker.size())
        return text + QStringLiteral(" (not written by hwcompile)");
    return text + QStringLiteral(" (not the expected 37 00 BF)");
}

} // namespace

ProjectConfig decodeProjectConfig(const QByteArray &block)
{
    ProjectConfig config;
    config.length = int(block.size());
    // The second condition stops at the end of a short block; reserved bytes that are not there
    // are not counted.
    for (int i = 0; i < ReservedEnd && i < block.size(); ++i) {
        if (block.at(i) != 0)
            ++config.reservedNotZero;
    }
    config.scriptTimeout = wordField(block, ScriptTimeout);
    config.psStorePages = byteField(block, PsStorePages);
    config.packetBuffers = byteField(block, PacketBuffers);
    config.maxConnections = byteField(block, MaxConnections);
    config.coreRamEnd = wordField(block, CoreRamEnd);
    config.flags = byteField(block, Flags);
    // mid() returns what is left: fewer bytes when the block ends inside the marker, none when it
    // ends before it. The array's size thus does the job the optional does for the numbers.
    config.marker = block.mid(Marker, MarkerLength);
    return config;
}

QStringList describeProjectConfig(const ProjectConfig &config)
{
    QStringList lines;
    // The length and reserved lines appear when something is off; a block of the right size with
    // zero reserved bytes gives just the seven lines between them.
    if (config.length != Size)
        lines << line("length", QStringLiteral("%1 bytes (the format has %2)").arg(config.length).arg(Size));
    lines << line("flags", absentOr(config.flags, QStringLiteral("%1: %2").arg(hex(config.flags.value_or(0), 2),
                                                                              flagWords(config.flags.value_or(0)))));
    lines << line("connections", absentOr(config.maxConnections, connectionsText(config.maxConnections.value_or(0))));
    lines << line("script time-out", absentOr(config.scriptTimeout, QString::number(config.scriptTimeout.value_or(0))));
    lines << line("core RAM end", absentOr(config.coreRamEnd, QStringLiteral("%1 (%2)")
                                                                 .arg(hex(config.coreRamEnd.value_or(0), 4))
                                                                 .arg(config.coreRamEnd.value_or(0))));
    lines << line("packet buffers", absentOr(config.packetBuffers, packetBuffersText(config.packetBuffers.value_or(0))));
    lines << line("PS store", absentOr(config.psStorePages, psStoreText(config.psStorePages.value_or(0))));
    lines << line("marker", config.marker.isEmpty() ? QStringLiteral("absent (the block is too short)")
                                                    : markerText(config.marker));
    if (config.reservedNotZero)
        lines << line("reserved", QStringLiteral("%1 of bytes 0 to 20 are not 0").arg(config.reservedNotZero));
    return lines;
}

namespace {

// Null keeps a missing field apart from a stored 0, which is a value with its own meaning for
// several fields.
QJsonValue jsonNumber(const std::optional<int> &field)
{
    return field ? QJsonValue(*field) : QJsonValue(QJsonValue::Null);
}

QJsonValue jsonProduct(const std::optional<int> &field, int unit)
{
    return field ? QJsonValue(*field * unit) : QJsonValue(QJsonValue::Null);
}

} // namespace

QJsonObject projectConfigJson(const ProjectConfig &config)
{
    QJsonObject object;
    object[QStringLiteral("bytes")] = config.length;
    object[QStringLiteral("flags")] = jsonNumber(config.flags);
    // Absent flags and flags of 0 both give an empty array here; the null in "flags" and
    // "unknownFlags" tells them apart.
    object[QStringLiteral("flagWords")] = QJsonArray::fromStringList(knownFlagWords(config.flags.value_or(0)));
    object[QStringLiteral("unknownFlags")] = config.flags ? QJsonValue(*config.flags & ~KnownFlags)
                                                          : QJsonValue(QJsonValue::Null);
    object[QStringLiteral("connections")] = jsonNumber(config.maxConnections);
    object[QStringLiteral("scriptTimeout")] = jsonNumber(config.scriptTimeout);
    object[QStringLiteral("coreRamEnd")] = jsonNumber(config.coreRamEnd);
    object[QStringLiteral("packetBuffers")] = jsonNumber(config.packetBuffers);
    object[QStringLiteral("packetBufferBytes")] = jsonProduct(config.packetBuffers, PacketBufferSize);
    object[QStringLiteral("psStorePages")] = jsonNumber(config.psStorePages);
    object[QStringLiteral("psStoreBytes")] = jsonProduct(config.psStorePages, FlashPageSize);
    // Two hex digits per byte present, so a cut marker gives a shorter string and a missing one an
    // empty string, not null.
    object[QStringLiteral("marker")] = QString::fromLatin1(config.marker.toHex());
    object[QStringLiteral("markerWritten")] = config.marker == WrittenMarker;
    object[QStringLiteral("reservedNotZero")] = config.reservedNotZero;
    return object;
}
