#include "hwdumpcommand.h"

#include "configblock.h"
#include "configprint.h"
#include "console.h"
#include "files.h"
#include "hardwaredecode.h"
#include "hardwareprint.h"

#include <QJsonDocument>
#include <QJsonObject>


namespace {

QString usage(const QString &programName)
{
    return QStringLiteral("usage: %1 [--json] file\n       %1 --help | --version\n").arg(programName);
}

const char Help[] =
    "Prints a configuration block made by hwcompile in words. The file's size\n"
    "tells the block: 32 bytes are the project configuration block (flags,\n"
    "connections, script time-out, memory figures), 256 bytes the hardware\n"
    "configuration block (system and radio settings, endpoint links, USARTs\n"
    "with their actual bit rates, timers, and a pin map of each port).\n"
    "\n"
    "  --json     print the same as one JSON document\n"
    "  --help     print this text\n"
    "  --version  print the version\n"
    "\n"
    "Exit status 0, or 1 when the file cannot be read or has another size.\n";

QStringList describeFile(const QByteArray &bytes)
{
    if (bytes.size() == ConfigBlock::Size) {
        QStringList lines{QStringLiteral("Project configuration block (%1 bytes)").arg(bytes.size())};
        for (const QString &line : describeProjectConfig(decodeProjectConfig(bytes)))
            lines << QStringLiteral("  ") + line;
        return lines;
    }
    return QStringList{QStringLiteral("Hardware configuration block (%1 bytes)").arg(bytes.size()), QString()}
        + describeHardware(decodeHardware(bytes));
}

QJsonObject fileJson(const QByteArray &bytes)
{
    if (bytes.size() == ConfigBlock::Size)
        return QJsonObject{{QStringLiteral("block"), QStringLiteral("project")},
                           {QStringLiteral("bytes"), int(bytes.size())},
                           {QStringLiteral("configuration"), projectConfigJson(decodeProjectConfig(bytes))}};
    QJsonObject object = hardwareJson(decodeHardware(bytes));
    object[QStringLiteral("block")] = QStringLiteral("hardware");
    object[QStringLiteral("bytes")] = int(bytes.size());
    return object;
}

} // namespace

int runHwdump(const QString &programName, const QString &version, const QList<QByteArray> &arguments,
                Console &console)
{
    if (arguments == QList<QByteArray>{"--help"}) {
        print(console, Error::StandardOutput, usage(programName) + QString::fromLatin1(Help));
        return 0;
    }
    if (arguments == QList<QByteArray>{"--version"}) {
        print(console, Error::StandardOutput, QStringLiteral("hwdump %1\n").arg(version));
        return 0;
    }
    QList<QByteArray> files = arguments;
    const bool json = files.removeAll("--json") > 0;
    if (files.size() != 1 || files.first().startsWith("--")) {
        print(console, Error::StandardOutput, usage(programName));
        return 1;
    }
    const QString name = displayName(files.first());
    // The larger block is the most read: a larger file is refused by its
    // size, and one without end after the byte past it.
    const FileRead read = readFile(files.first(), HardwareBlockSize);
    if (read.failure == FileRead::CannotOpen) {
        print(console, Error::StandardError, QStringLiteral("Unable to open:%1\n").arg(name));
        return 1;
    }
    const QByteArray &bytes = read.content;
    if (read.failure == FileRead::TooLarge || (bytes.size() != ConfigBlock::Size && bytes.size() != HardwareBlockSize)) {
        const QString found = read.size < 0 ? QStringLiteral("goes on past %1 bytes").arg(HardwareBlockSize)
                                            : QStringLiteral("has %1 bytes").arg(read.size);
        print(console, Error::StandardError, QStringLiteral("%1 %2: a project configuration block has %3, a hardware configuration block %4\n")
                          .arg(name, found).arg(ConfigBlock::Size).arg(HardwareBlockSize));
        return 1;
    }
    if (json)
        print(console, Error::StandardOutput, QString::fromUtf8(QJsonDocument(fileJson(bytes)).toJson(QJsonDocument::Indented)));
    else
        print(console, Error::StandardOutput, describeFile(bytes).join(QLatin1Char('\n')) + QLatin1Char('\n'));
    return 0;
}
