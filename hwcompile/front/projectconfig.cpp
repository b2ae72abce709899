#include "projectconfig.h"

#include "console.h"
#include "driver.h"
#include "numbers.h"
#include "xmllimits.h"

#include <QBuffer>
#include <QDomDocument>
#include <QFile>

namespace {

// Bits of ConfigFlags.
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
    block.bytes[ProjectConfigBlock::ConfigFlags] = char(block.bytes.at(ProjectConfigBlock::ConfigFlags) | flag);
}

} // namespace

void readMemoryMap(ProjectConfigBlock &block)
{
    // The messages name the file as the firmware build always calls it.
    // An empty name (no third word on the command line) opens nothing.
    QFile file(block.memoryMapFile);
    if (block.memoryMapFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        stop("Unable to open: ble.mem");
    QByteArray content = file.readAll();
    QDomDocument map;
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    if (!checkXmlLimits(content).message.isEmpty() || !map.setContent(&buffer, false))
        stop("Parsing ble.mem failed\n");

    const QDomNodeList segments = map.documentElement().childNodes();
    for (int i = 0; i < segments.size(); ++i) {
        const QDomElement segment = segments.at(i).toElement();
        if (segment.tagName() == QLatin1String("segment")
            && segment.attribute(QStringLiteral("name")) == QLatin1String("xdata"))
            block.setUint16(ProjectConfigBlock::CoreRamEnd, decimalNumber(segment.attribute(QStringLiteral("size"))));
    }
}

void compileConfig(ProjectConfigBlock &block, const QDomDocument &document, QFile &output)
{
    block.bytes.replace(ProjectConfigBlock::Marker, sizeof blockMarker, blockMarker, sizeof blockMarker);
    block.setUint16(ProjectConfigBlock::ScriptTimeout, defaultScriptTimeout);
    readMemoryMap(block);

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
                fatalError(QStringLiteral("Invalid connections value, Must be between 1 - %1").arg(maxConnectionCount));
            block.bytes[ProjectConfigBlock::MaxConnections] = char(count);
        } else if (tag == QLatin1String("throughput")) {
            const QString optimize = element.attribute(QStringLiteral("optimize"));
            if (optimize == QLatin1String("power"))
                setFlag(block, ThroughputPowerFlag);
            else if (optimize == QLatin1String("performance"))
                setFlag(block, ThroughputPerformanceFlag);
            else if (optimize != QLatin1String("balanced"))
                fatalError(QStringLiteral("Invalid throughput optimization parameter, must be: power, balanced or performance"));
        } else if (tag == QLatin1String("script_timeout")) {
            const int timeout = cNumber(element.attribute(QStringLiteral("value"), QString::number(defaultScriptTimeout)));
            if (timeout < 0 || timeout > 0xFFFF)
                fatalError(QStringLiteral("Invalid script timeout value, must be between 0x0 - 0xffff"));
            block.setUint16(ProjectConfigBlock::ScriptTimeout, timeout);
        } else {
            // Comments and text have no tag name and are reported the same way.
            stop("Unknown element:" + tag.toUtf8());
        }
    }

    writeBlock(output, block.bytes);
}
