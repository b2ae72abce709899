/*
 * Checks a document's limits, parses it into a DOM and hands it to the compiler that its root
 * element calls for, collecting diagnostics, contents and block in one HwCompilation. The steps
 * return a Status, and the outermost function alone turns a failure into the last diagnostic. The
 * memory map takes a detour through one in-memory file, rewritten for each config document, so
 * compilations must not overlap.
 */
#include "hwinmemory.h"

#include "hardwarecompiler.h"
#include "projectconfig.h"
#include "xmllimits.h"

#include <QBuffer>
#include <QDomDocument>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The memory map is read by its file name: it is written to a file in
// memory, created once, that the reader opens as /proc/self/fd/N.
class MemoryMapFile
{
public:
    MemoryMapFile()
    {
        // The path leads to the file only while this descriptor is open, so the descriptor is kept
        // for as long as the object lives.
        descriptor = memfd_create("ble.mem", 0);
        if (descriptor < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        path = "/proc/self/fd/" + QByteArray::number(descriptor);
    }

    // Replaces the whole content and returns the same path each time. Truncating comes first: a
    // map of 50 bytes written over one of 200 would otherwise keep 150 old bytes at its end. A
    // short write counts as a failure too, since the compiler would then read a map other than the
    // one given.
    const QByteArray &holding(const QByteArray &content)
    {
        if (ftruncate(descriptor, 0) != 0
            || pwrite(descriptor, content.constData(), size_t(content.size()), 0) != content.size()) {
            std::perror("writing the memory map");
            std::abort();
        }
        return path;
    }

private:
    int descriptor = -1;
    QByteArray path;
};

// As driver.cpp's parseError() (hwcompile's console.h is not taken in: its
// name is gattcompile's too).
Error parseError(const QString &message, const QString &detail, int line, int column)
{
    Error error;
    error.text = "Parsing " + hwinmemory::InputName.toLatin1() + " xml failed:" + message.toLatin1() + '\n';
    error.stream = Error::StandardError;
    error.detail = detail;
    // A line of 0 or less means that no place is known, and the error then keeps the place it was
    // constructed with.
    if (line > 0) {
        error.line = line;
        error.column = column;
        error.exactPlace = true;
    }
    return error;
}

Status compileDocument(const QByteArray &content, const QByteArray &memoryMap, HwCompilation &run)
{
    // The limits are checked on the raw bytes, before QDomDocument builds a tree from them.
    const XmlLimitError limit = checkXmlLimits(content);
    if (!limit.message.isEmpty())
        return parseError(limit.message, limit.message, limit.line, limit.column);
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    if (!document.setContent(&buffer, false, &message, &line, &column))
        return parseError(message, QStringLiteral("not well-formed XML: %1").arg(message), line, column);

    const QDomElement root = document.documentElement();
    const QString type = root.tagName();
    if (type == QLatin1String("hardware")) {
        run.kind = HwCompilation::Hardware;
        HardwareCompilation compilation;
        compilation.reading.file = hwinmemory::InputName;
        compilation.places = SourcePlaces(&content);
        const Status compiled = compileHardware(document, compilation);
        // The diagnostics are taken over before the result is looked at, so that warnings given
        // ahead of an error are not lost; the block is copied after a success alone.
        run.diagnostics += compilation.reading.diagnostics;
        if (compiled)
            run.block = QByteArray(reinterpret_cast<const char *>(compilation.block.data()),
                                   int(compilation.block.size()));
        return compiled;
    }
    if (type == QLatin1String("config")) {
        run.kind = HwCompilation::Config;
        // Static within the branch: the file is made at the first config document and then reused,
        // and hardware documents never need it.
        static MemoryMapFile mapFile;
        ProjectConfigBlock block;
        block.memoryMapFile = hwinmemory::MemoryMapName;
        ConfigReading reading;
        reading.program = QStringLiteral("hwcompile");
        // The map has to be in the file before compileConfig() runs, as the compiler gets only the
        // path.
        reading.memoryMapPath = mapFile.holding(memoryMap);
        reading.document.file = hwinmemory::InputName;
        reading.places = SourcePlaces(&content);
        const Status compiled = compileConfig(block, document, reading);
        run.diagnostics += reading.document.diagnostics;
        run.diagnostics += reading.memoryMap.diagnostics;
        // The map's content is kept under the name its own diagnostics use, and left out when the
        // reading has set no name.
        if (!reading.memoryMap.file.isEmpty())
            run.contents.insert(reading.memoryMap.file, reading.memoryMapContent);
        if (compiled)
            run.block = block.bytes;
        return compiled;
    }
    // Reached by any other root element; the kind stays Other and the error is placed at that
    // element.
    Error error = errorAt(root, "Do not know how to parse document type:" + type.toLatin1() + '\n', Error::StandardError);
    error.detail = QStringLiteral("the root element <%1> is neither <hardware> nor <config>").arg(type);
    return error;
}

} // namespace

namespace hwinmemory {

const QString InputName = QStringLiteral("input.xml");
const QString MemoryMapName = QStringLiteral("ble.mem");

QByteArray exampleMemoryMap()
{
    return "<memory>\n"
           "    <segment name=\"code\" address=\"0x0000\" size=\"98304\"/>\n"
           "    <segment name=\"xdata\" address=\"0x0000\" size=\"3500\"/>\n"
           "</memory>\n";
}

} // namespace hwinmemory

HwCompilation compileHwInMemory(const QByteArray &document, const QByteArray &memoryMap)
{
    HwCompilation run;
    // Stored before compiling, so that the places in the diagnostics can be looked up after a
    // failure as well.
    run.contents.insert(hwinmemory::InputName, document);
    const Status status = compileDocument(document, memoryMap, run);
    run.ok = status.ok();
    if (!run.ok)
        run.diagnostics.append(errorDiagnostic(status.error(), hwinmemory::InputName));
    return run;
}
