#include "driver.h"

#include "console.h"
#include "hardwareblock.h"
#include "projectconfig.h"
#include "xmllimits.h"

#include <QBuffer>
#include <QDomDocument>
#include <QFile>

#include <cstdlib>

void printUsage(const QString &programName)
{
    print(stdout, "usage: " + programName.toLocal8Bit() + " input output fwname\n");
}

void fatalError(const QString &message)
{
    print(stdout, message.toUtf8() + '\n');
    std::fflush(stderr);
    std::exit(1);
}

void compileDocument(const QString &inputName, const QString &outputName, const QString &fwname)
{
    // The output is opened, and so truncated, first: after any failure below
    // it is left empty rather than holding a stale block. An empty name
    // names no file (and Qt would warn about it on the console).
    QFile output(outputName);
    if (outputName.isEmpty() || !output.open(QIODevice::WriteOnly))
        stop("Unable to open:" + outputName.toLatin1() + '\n');

    QFile input(inputName);
    if (inputName.isEmpty() || !input.open(QIODevice::ReadOnly))
        stop("Unable to open:" + inputName.toLatin1() + '\n');

    // The document's size and depth are checked before the DOM is built:
    // a hostile file must not take the memory or the time of the build.
    QByteArray content = input.readAll();
    const XmlLimitError limit = checkXmlLimits(content);
    if (!limit.message.isEmpty())
        stop("Parsing " + inputName.toLatin1() + " xml failed:" + limit.message.toLatin1() + '\n');

    QDomDocument document;
    QString parseError;
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    if (!document.setContent(&buffer, false, &parseError))
        stop("Parsing " + inputName.toLatin1() + " xml failed:" + parseError.toLatin1() + '\n');

    const QString type = document.documentElement().tagName();
    if (type == QLatin1String("hardware")) {
        compileHardware(document, output);
    } else if (type == QLatin1String("config")) {
        ProjectConfigBlock block;
        block.memoryMapFile = fwname;
        compileConfig(block, document, output);
    } else {
        stop("Do not know how to parse document type:" + type.toLatin1() + '\n');
    }
}
