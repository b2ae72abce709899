/*
 * Fills the project configuration block from a <config> document and a memory map. compileConfig
 * writes the marker and the default script time-out, has readMemoryMap store the core RAM end, and
 * then walks the children of the root in document order, each one setting a flag or a value. The
 * first error ends the work and leaves the block partly filled, so a caller may use the bytes only
 * after success. Doubtful but usable input draws warnings instead, gathered apart for the document
 * and for the map in the ConfigReading that both functions share.
 */
#include "projectconfig.h"

#include "bytes.h"
#include "files.h"
#include "numbers.h"
#include "xmldocument.h"

#include <QFile>

namespace {

using ConfigBlock::Flag;
using ConfigBlock::ManualConfirmFlag;
using ConfigBlock::ScriptFlag;
using ConfigBlock::ThroughputPerformanceFlag;
using ConfigBlock::ThroughputPowerFlag;
using ConfigBlock::WatchdogFlag;

// Used twice: as the block's value when the document has no <script_timeout>, and as the value of
// a <script_timeout> without the attribute 'value'.
const int defaultScriptTimeout = 1000;

const char configElements[] = "script, watchdog, manual_confirm, connections, throughput, script_timeout";

// Adds the flag to those already set and clears none, so the order of the elements does not matter
// and a repeated one changes nothing.
void setFlag(ProjectConfigBlock &block, Flag flag)
{
    block.bytes[ConfigBlock::Flags] = char(block.bytes.at(ConfigBlock::Flags) | flag);
}

// An invalid value of an element: said on standard output, as the format
// has always reported these.
Error invalidValue(const XmlElement &element, const QString &message, const QString &detail)
{
    Error error = errorAt(element, message.toUtf8() + '\n', Error::StandardOutput);
    error.detail = detail;
    return error;
}

// An error about the memory map file as a whole, or (line > 0) about the
// place in it that the XML reader gives.
Error memoryMapError(const ProjectConfigBlock &block, const QByteArray &text, const QString &detail, int line = 0,
                     int column = 0)
{
    Error error = fileError(text);
    error.file = block.memoryMapFile;
    error.detail = detail;
    if (line > 0) {
        error.line = line;
        error.column = column;
    }
    return error;
}

// script, watchdog and manual_confirm count by their presence alone.
void readPresence(DocumentReading &reading, const XmlElement &element, const QString &effect)
{
    markRead(reading, element);
    QStringList names;
    for (const XmlAttribute &attribute : element.attributes())
        names.append(attribute.name);
    // Sorted so that the warnings come in the same order however the attributes are listed.
    names.sort();
    for (const QString &name : std::as_const(names)) {
        // Namespace declarations and the schema location are for editors.
        if (name.startsWith(QLatin1String("xmlns")) || name.startsWith(QLatin1String("xsi:")))
            continue;
        warn(reading, element,
             QStringLiteral("attribute '%1' of %2 is not read: %2 alone %3").arg(name, tag(element), effect));
        // The value is dropped: the call only counts the attribute as read, as the warning above
        // has already dealt with it.
        readAttribute(reading, element, name);
    }
}

// Warns when an element replaces the value of an earlier one of its name.
void replaceValue(ConfigReading &reading, XmlElement &earlier, const XmlElement &element, const QString &what)
{
    // The caller's variable is null until the first element of the name. It then moves on to the
    // latest one, so a third element is reported against the second, whose value it really
    // replaces.
    if (!earlier.isNull())
        warn(reading.document, element,
             QStringLiteral("%1 replaces %2 set by the %3 on %4")
                 .arg(tag(element), what, tag(earlier), lineOf(earlier)));
    earlier = element;
}

// Words for the end of the warning about several <throughput> elements; bits other than the two
// throughput flags are ignored.
QString throughputFlags(char flags)
{
    const bool power = flags & ThroughputPowerFlag;
    const bool performance = flags & ThroughputPerformanceFlag;
    if (power && performance)
        return QStringLiteral("both the power and the performance flags set");
    if (power)
        return QStringLiteral("the power flag set");
    if (performance)
        return QStringLiteral("the performance flag set");
    return QStringLiteral("no flag set");
}

// The xdata segment's size: decimal, kept in 16 bits; *ok tells whether
// it is a decimal number.
int readXdataSize(DocumentReading &reading, const XmlElement &segment, bool *ok)
{
    // The tests below go from a missing attribute to a malformed one to one out of range, so a
    // segment draws at most one warning about its size. None of them stops the compilation. The
    // size is returned uncut, and the caller stores its low 16 bits: 70000 is reported and stored
    // as 4464.
    const QString name = QStringLiteral("size");
    const QString text = readAttribute(reading, segment, name);
    const int size = decimalNumber(text, ok);
    if (!segment.hasAttribute(name))
        warn(reading, segment, QStringLiteral("the xdata <segment> has no attribute 'size': the core RAM end is 0"));
    else if (!*ok)
        warn(reading, segment,
             QStringLiteral("attribute 'size' of the xdata <segment> is '%1', not a decimal number: the core RAM end is 0")
                 .arg(text));
    else if (size < 0 || size > 0xFFFF)
        warn(reading, segment,
             QStringLiteral("attribute 'size' of the xdata <segment> is %1, not 0 to 65535: the core RAM end is "
                            "stored as %2")
                 .arg(size)
                 .arg(size & 0xFFFF));
    return size;
}

} // namespace

// Stores the size of the map's xdata segment as the core RAM end and touches no other field of the
// block. A map that is not named, cannot be opened, is too large or does not parse is an error; a
// map that parses gives success, whatever its segments hold.
Status readMemoryMap(ProjectConfigBlock &block, ConfigReading &reading)
{
    // The messages name the file as the firmware build always calls it; the
    // diagnostics name it as the command line does. An empty name (no third
    // word on the command line) opens nothing.
    const QByteArray unableToOpen = "Unable to open: ble.mem";
    // With no file to name, the error names the program instead.
    if (block.memoryMapFile.isEmpty()) {
        Error error = memoryMapError(block, unableToOpen,
                                     QStringLiteral("a config document needs the memory map of the firmware core as "
                                                    "the third word of the command line"));
        error.file = reading.program;
        return error;
    }
    // Bytes already in memory come first, then the path as the command line gave it, and last the
    // map's name encoded as a file name. The size bound is the same for all three.
    const FileRead file = reading.memoryMapContent
                              ? contentRead(*reading.memoryMapContent, MaxDocumentSize)
                              : readFile(reading.memoryMapPath.isEmpty() ? QFile::encodeName(block.memoryMapFile)
                                                                         : reading.memoryMapPath,
                                         MaxDocumentSize);
    if (file.failure == FileRead::CannotOpen)
        return memoryMapError(block, unableToOpen, QStringLiteral("cannot open the memory map: %1").arg(file.reason));
    if (file.failure == FileRead::TooLarge)
        return memoryMapError(block, "Too large file:ble.mem\n",
                              QStringLiteral("the memory map is larger than %1 bytes, the most a document may be")
                                  .arg(MaxDocumentSize));
    reading.memoryMap.file = block.memoryMapFile;
    XmlDocument map;
    if (const std::optional<XmlLoadError> failed = loadXmlDocument(file.content, map))
        return memoryMapError(block, "Parsing ble.mem failed\n",
                              (failed->limit ? QStringLiteral("the memory map is not read: %1")
                                             : QStringLiteral("the memory map is not well-formed XML: %1"))
                                  .arg(diagnosticText(*failed)),
                              failed->place.line, failed->place.column);

    // The map lists every segment of the core with its address and size;
    // only the xdata segment's size matters here, and the other records are
    // passed over as read.
    DocumentReading &mapReading = reading.memoryMap;
    const XmlElement root = map.documentElement();
    markRead(mapReading, root);
    XmlElement xdata;
    for (XmlNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const XmlElement segment = node.toElement();
        // Comments and text have an empty tag and are passed over here too. An unknown element is
        // no error in the map, unlike in the <config> document.
        if (segment.tagName() != QLatin1String("segment"))
            continue;
        markRead(mapReading, segment);
        const bool isXdata = readAttribute(mapReading, segment, QStringLiteral("name")) == QLatin1String("xdata");
        // Read before the test for xdata, so that the address of every segment counts as read and
        // draws no warning at the end.
        const QString address = readAttribute(mapReading, segment, QStringLiteral("address"));
        if (!isXdata) {
            // Read for the same reason alone; the value is not used.
            readAttribute(mapReading, segment, QStringLiteral("size"));
            continue;
        }
        // The last xdata segment wins, since each one overwrites the bytes of the one before.
        if (!xdata.isNull())
            warn(mapReading, segment,
                 QStringLiteral("this xdata <segment> replaces the size of the one on %1").arg(lineOf(xdata)));
        xdata = segment;
        bool sizeRead = false;
        const int size = readXdataSize(mapReading, segment, &sizeRead);
        bool numeric = false;
        const int start = cNumber(address, &numeric);
        // Both numbers must have parsed: a bad size has had its own warning, and an address that
        // is no number cannot be compared with 0. With address 256 and size 200 the stored end is
        // 200, not 456.
        if (sizeRead && numeric && start != 0)
            warn(mapReading, segment,
                 QStringLiteral("the xdata <segment> begins at %1, not 0: the core RAM end is its size alone, %2, "
                                "not the address where it ends")
                     .arg(address.trimmed())
                     .arg(size & 0xFFFF));
        // Runs after a size that drew a warning as well, so a bad later xdata segment still
        // replaces a good earlier one.
        putLittleEndian16(block.bytes, ConfigBlock::CoreRamEnd, size);
    }
    if (xdata.isNull())
        warn(mapReading, root,
             QStringLiteral("%1 has no <segment name=\"xdata\">: the core RAM end is 0").arg(tag(root)));
    // Comes after the loop, when everything that is used or knowingly passed over has been marked;
    // any earlier, it would report segments not yet reached.
    warnUnread(mapReading, root);
    return {};
}

// Expects block.memoryMapFile and the reading's program, map source and document file to be set by
// the caller. Diagnostics gathered before an error stay in the reading, so the caller can print
// them with it.
Status compileConfig(ProjectConfigBlock &block, const XmlDocument &document, ConfigReading &reading)
{
    // As many bytes go in as come out, so the block keeps its size and the fields their offsets.
    block.bytes.replace(ConfigBlock::Marker, ConfigBlock::MarkerLength, ConfigBlock::MarkerBytes,
                        ConfigBlock::MarkerLength);
    // Must come before the loop, where a <script_timeout> overwrites it.
    putLittleEndian16(block.bytes, ConfigBlock::ScriptTimeout, defaultScriptTimeout);
    // The map is read before any element of the document, so an error in the map is the one
    // reported when both have one.
    if (Status map = readMemoryMap(block, reading); !map)
        return map;

    DocumentReading &config = reading.document;
    const XmlElement root = document.documentElement();
    markRead(config, root);
    // The latest element of each kind, null until one is seen; they serve the warnings about
    // repeated elements, not the block.
    XmlElement connections;
    XmlElement scriptTimeout;
    XmlElement throughput;
    for (XmlNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const XmlElement element = node.toElement();
        // This name hides the function tag() inside the loop, which is why the throughput warning
        // calls ::tag.
        const QString tag = element.tagName();
        if (tag == QLatin1String("script")) {
            readPresence(config, element, QStringLiteral("turns the script on"));
            setFlag(block, ScriptFlag);
        } else if (tag == QLatin1String("watchdog")) {
            readPresence(config, element, QStringLiteral("turns the watchdog on"));
            setFlag(block, WatchdogFlag);
        } else if (tag == QLatin1String("manual_confirm")) {
            readPresence(config, element, QStringLiteral("turns manual confirmation on"));
            setFlag(block, ManualConfirmFlag);
        } else if (tag == QLatin1String("connections")) {
            markRead(config, element);
            // A missing 'value' is read as 0, which the range check refuses, so <connections>
            // without it is an error and not a default.
            const int count = readNumber(config, element, QStringLiteral("value"), QStringLiteral("0"));
            if (count < 1 || count > ConfigBlock::MaxConnectionCount)
                return invalidValue(
                    element,
                    QStringLiteral("Invalid connections value, Must be between 1 - %1").arg(ConfigBlock::MaxConnectionCount),
                    (element.hasAttribute(QStringLiteral("value"))
                         ? QStringLiteral("attribute 'value' of <connections> gives %1").arg(count)
                         : QStringLiteral("<connections> has no attribute 'value' (taken as 0)"))
                        + QStringLiteral(", not a connection count 1 to %1").arg(ConfigBlock::MaxConnectionCount));
            replaceValue(reading, connections, element, QStringLiteral("the connection count"));
            // Stored after the range check, so no count below 1 or above MaxConnectionCount
            // reaches the byte.
            block.bytes[ConfigBlock::MaxConnections] = char(count);
        } else if (tag == QLatin1String("throughput")) {
            markRead(config, element);
            const QString optimize = readAttribute(config, element, QStringLiteral("optimize"));
            // Stays 0 for "balanced", which is accepted but sets no flag and clears none set
            // earlier.
            int own = 0;
            if (optimize == QLatin1String("power"))
                own = ThroughputPowerFlag;
            else if (optimize == QLatin1String("performance"))
                own = ThroughputPerformanceFlag;
            else if (optimize != QLatin1String("balanced"))
                return invalidValue(
                    element,
                    QStringLiteral("Invalid throughput optimization parameter, must be: power, balanced or performance"),
                    element.hasAttribute(QStringLiteral("optimize"))
                        ? QStringLiteral("attribute 'optimize' of <throughput> is '%1', not one of power, balanced, "
                                         "performance")
                              .arg(optimize)
                        : QStringLiteral("<throughput> has no attribute 'optimize': it takes power, balanced or "
                                         "performance"));
            if (own)
                setFlag(block, Flag(own));
            // Each throughput element adds its flag: none replaces another.
            const int flags = block.bytes.at(ConfigBlock::Flags) & (ThroughputPowerFlag | ThroughputPerformanceFlag);
            // Warns when the flags in the block differ from what this element alone asks for.
            // Power then performance leaves both set and warns, and power then balanced leaves
            // power set and warns. Power twice, or balanced then power, ends as the last element
            // says and stays silent.
            if (!throughput.isNull() && flags != own)
                warn(config, element,
                     QStringLiteral("%1 does not replace the <throughput> on %2: their flags add up, leaving %3")
                         .arg(::tag(element), lineOf(throughput), throughputFlags(char(flags))));
            throughput = element;
        } else if (tag == QLatin1String("script_timeout")) {
            markRead(config, element);
            // Unlike the connection count, a missing 'value' is accepted here, and so is 0.
            const int timeout = readNumber(config, element, QStringLiteral("value"),
                                           QString::number(defaultScriptTimeout));
            if (timeout < 0 || timeout > 0xFFFF)
                return invalidValue(element,
                                    QStringLiteral("Invalid script timeout value, must be between 0x0 - 0xffff"),
                                    QStringLiteral("attribute 'value' of <script_timeout> gives %1, not a time-out "
                                                   "0 to 65535 (0xffff)")
                                        .arg(timeout));
            replaceValue(reading, scriptTimeout, element, QStringLiteral("the script time-out"));
            // The range check above ensures that the number fits the two bytes: 1000, or 0x03E8,
            // is stored as E8 03.
            putLittleEndian16(block.bytes, ConfigBlock::ScriptTimeout, timeout);
        } else {
            // The message names the node's tag: empty for a comment or text.
            Error error = errorAt(node, "Unknown element:" + tag.toUtf8(), Error::StandardError);
            error.detail = QStringLiteral("%1 in <config> is not one of its elements: %2")
                               .arg(nodeDescription(node), QLatin1String(configElements));
            // Elements before this one have already changed the block, but the driver copies its
            // bytes only after success.
            return error;
        }
    }
    // Reached only when every child was accepted; after an error, no warnings about unread parts
    // are added.
    warnUnread(config, root);
    return {};
}
