#include "driver.h"

#include "console.h"
#include "hardwarecompiler.h"
#include "projectconfig.h"
#include "xmllimits.h"

#include <QBuffer>
#include <QDomDocument>
#include <QFile>

namespace {

// Writes a finished block to the output file in one write. A write that
// fails (a full disk, say) is an error: a firmware build must not go on
// with a missing block. The file is unbuffered, so nothing of a failed
// write is left to be tried again when the file closes.
Status writeBlock(QFile &output, const QByteArray &block)
{
    if (output.write(block) != block.size())
        return fileError("Unable to write:" + output.fileName().toLatin1() + '\n');
    return {};
}

Status compileHardwareDocument(const QDomDocument &document, QFile &output)
{
    HardwareCompilation compilation;
    const Status compiled = compileHardware(document, compilation);
    // What the handlers said comes out before their error, in their order.
    for (const ConsoleLine &line : std::as_const(compilation.console))
        print(line.stream, line.text);
    if (!compiled)
        return compiled;
    const HardwareBlock &block = compilation.block;
    return writeBlock(output, QByteArray(reinterpret_cast<const char *>(block.data()), int(block.size())));
}

Status compileConfigDocument(const QDomDocument &document, const QString &fwname, QFile &output)
{
    ProjectConfigBlock block;
    block.memoryMapFile = fwname;
    if (Status compiled = compileConfig(block, document); !compiled)
        return compiled;
    return writeBlock(output, block.bytes);
}

} // namespace

void printUsage(const QString &programName)
{
    print(Error::StandardOutput, "usage: " + programName.toLocal8Bit() + " input output fwname\n");
}

Status compileDocument(const QString &inputName, const QString &outputName, const QString &fwname)
{
    // The output is opened, and so truncated, first: after any failure below
    // it is left empty rather than holding a stale block. An empty name
    // names no file (and Qt would warn about it on the console).
    QFile output(outputName);
    if (outputName.isEmpty() || !output.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fileError("Unable to open:" + outputName.toLatin1() + '\n');

    QFile input(inputName);
    if (inputName.isEmpty() || !input.open(QIODevice::ReadOnly))
        return fileError("Unable to open:" + inputName.toLatin1() + '\n');

    // The document's size and depth are checked before the DOM is built:
    // a hostile file must not take the memory or the time of the build.
    QByteArray content = input.readAll();
    const XmlLimitError limit = checkXmlLimits(content);
    if (!limit.message.isEmpty())
        return fileError("Parsing " + inputName.toLatin1() + " xml failed:" + limit.message.toLatin1() + '\n');

    QDomDocument document;
    QString parseError;
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    if (!document.setContent(&buffer, false, &parseError))
        return fileError("Parsing " + inputName.toLatin1() + " xml failed:" + parseError.toLatin1() + '\n');

    const QDomElement root = document.documentElement();
    const QString type = root.tagName();
    if (type == QLatin1String("hardware"))
        return compileHardwareDocument(document, output);
    if (type == QLatin1String("config"))
        return compileConfigDocument(document, fwname, output);
    return errorAt(root, "Do not know how to parse document type:" + type.toLatin1() + '\n', Error::StandardError);
}
