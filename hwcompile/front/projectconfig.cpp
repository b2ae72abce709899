#include "projectconfig.h"

#include "bytes.h"
#include "console.h"
#include "numbers.h"
#include "xmllimits.h"

#include <QBuffer>
#include <QDomDocument>
#include <QFile>

namespace {

// Bits of ConfigBlock::Flags.
enum ConfigFlag {
    ScriptFlag = 0x01,
    WatchdogFlag = 0x02,
    ManualConfirmFlag = 0x04,
    ThroughputPerformanceFlag = 0x08,
    ThroughputPowerFlag = 0x10
};

const char blockMarker[] = {0x37, 0x00, char(0xBF)};
const int defaultScriptTimeout = 1000;
const int maxConnectionCount = 8;

void setFlag(ProjectConfigBlock &block, ConfigFlag flag)
{
    block.bytes[ConfigBlock::Flags] = char(block.bytes.at(ConfigBlock::Flags) | flag);
}

// An invalid value of an element: said on standard output, as the format
// has always reported these.
Error invalidValue(const QDomElement &element, const QString &message)
{
    return errorAt(element, message.toUtf8() + '\n', Error::StandardOutput);
}

} // namespace

Status readMemoryMap(ProjectConfigBlock &block)
{
    // The messages name the file as the firmware build always calls it.
    // An empty name (no third word on the command line) opens nothing.
    QFile file(block.memoryMapFile);
    if (block.memoryMapFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return fileError("Unable to open: ble.mem");
    QByteArray content = file.readAll();
    QDomDocument map;
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    if (!checkXmlLimits(content).message.isEmpty() || !map.setContent(&buffer, false))
        return fileError("Parsing ble.mem failed\n");

    const QDomNodeList segments = map.documentElement().childNodes();
    for (int i = 0; i < segments.size(); ++i) {
        const QDomElement segment = segments.at(i).toElement();
        if (segment.tagName() == QLatin1String("segment")
            && segment.attribute(QStringLiteral("name")) == QLatin1String("xdata"))
            putLittleEndian16(block.bytes, ConfigBlock::CoreRamEnd,
                              decimalNumber(segment.attribute(QStringLiteral("size"))));
    }
    return {};
}

Status compileConfig(ProjectConfigBlock &block, const QDomDocument &document)
{
    block.bytes.replace(ConfigBlock::Marker, sizeof blockMarker, blockMarker, sizeof blockMarker);
    putLittleEndian16(block.bytes, ConfigBlock::ScriptTimeout, defaultScriptTimeout);
    if (Status map = readMemoryMap(block); !map)
        return map;

    const QDomNodeList children = document.documentElement().childNodes();
    for (int i = 0; i < children.size(); ++i) {
        const QDomElement element = children.at(i).toElement();
        const QString tag = element.tagName();
        if (tag == QLatin1String("script")) {
            setFlag(block, ScriptFlag);
        } else if (tag == QLatin1String("watchdog")) {
            setFlag(block, WatchdogFlag);
        } else if (tag == QLatin1String("manual_confirm")) {
            setFlag(block, ManualConfirmFlag);
        } else if (tag == QLatin1String("connections")) {
            const int count = cNumber(element.attribute(QStringLiteral("value"), QStringLiteral("0")));
            if (count < 1 || count > maxConnectionCount)
                return invalidValue(element, QStringLiteral("Invalid connections value, Must be between 1 - %1")
                                                 .arg(maxConnectionCount));
            block.bytes[ConfigBlock::MaxConnections] = char(count);
        } else if (tag == QLatin1String("throughput")) {
            const QString optimize = element.attribute(QStringLiteral("optimize"));
            if (optimize == QLatin1String("power"))
                setFlag(block, ThroughputPowerFlag);
            else if (optimize == QLatin1String("performance"))
                setFlag(block, ThroughputPerformanceFlag);
            else if (optimize != QLatin1String("balanced"))
                return invalidValue(
                    element,
                    QStringLiteral("Invalid throughput optimization parameter, must be: power, balanced or performance"));
        } else if (tag == QLatin1String("script_timeout")) {
            const int timeout = cNumber(element.attribute(QStringLiteral("value"), QString::number(defaultScriptTimeout)));
            if (timeout < 0 || timeout > 0xFFFF)
                return invalidValue(element, QStringLiteral("Invalid script timeout value, must be between 0x0 - 0xffff"));
            putLittleEndian16(block.bytes, ConfigBlock::ScriptTimeout, timeout);
        } else {
            // Comments and text have no tag name and are reported the same
            // way; the error names the node itself (#comment, #text).
            return errorAt(children.at(i), "Unknown element:" + tag.toUtf8(), Error::StandardError);
        }
    }
    return {};
}
