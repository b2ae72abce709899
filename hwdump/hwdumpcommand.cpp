#include "hwdumpcommand.h"

#include "configblock.h"
#include "hardwaredecode.h"
#include "hardwareprint.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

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
    if (bytes.size() == ProjectConfigSize) {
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
    if (bytes.size() == ProjectConfigSize)
        return QJsonObject{{QStringLiteral("block"), QStringLiteral("project")},
                           {QStringLiteral("bytes"), int(bytes.size())},
                           {QStringLiteral("configuration"), projectConfigJson(decodeProjectConfig(bytes))}};
    QJsonObject object = hardwareJson(decodeHardware(bytes));
    object[QStringLiteral("block")] = QStringLiteral("hardware");
    object[QStringLiteral("bytes")] = int(bytes.size());
    return object;
}

} // namespace

int runHwdump(const QString &programName, const QString &version, const QStringList &arguments)
{
    if (arguments == QStringList{QStringLiteral("--help")}) {
        print(stdout, usage(programName) + QString::fromLatin1(Help));
        return 0;
    }
    if (arguments == QStringList{QStringLiteral("--version")}) {
        print(stdout, QStringLiteral("hwdump %1\n").arg(version));
        return 0;
    }
    QStringList files = arguments;
    const bool json = files.removeAll(QStringLiteral("--json")) > 0;
    if (files.size() != 1 || files.first().startsWith(QLatin1String("--"))) {
        print(stdout, usage(programName));
        return 1;
    }
    const QString name = files.first();
    QFile file(name);
    if (name.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        print(stderr, QStringLiteral("Unable to open:%1\n").arg(name));
        return 1;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() != ProjectConfigSize && bytes.size() != HardwareBlockSize) {
        print(stderr, QStringLiteral("%1 has %2 bytes: a project configuration block has %3, "
                                     "a hardware configuration block %4\n")
                          .arg(name).arg(bytes.size()).arg(ProjectConfigSize).arg(HardwareBlockSize));
        return 1;
    }
    if (json)
        print(stdout, QString::fromUtf8(QJsonDocument(fileJson(bytes)).toJson(QJsonDocument::Indented)));
    else
        print(stdout, describeFile(bytes).join(QLatin1Char('\n')) + QLatin1Char('\n'));
    return 0;
}
