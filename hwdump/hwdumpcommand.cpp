/*
 * Turns the bytes of one file into text or JSON on the console, and the outcome into an exit
 * status. runHwdump parses the words by the rules in the command table, reads the file, checks its
 * size and only then hands the bytes to describeFile or fileJson. Those two tell the blocks apart
 * by size alone, so the size check must come first. Dumps, help and the usage text go to standard
 * output, complaints about the file to standard error.
 */
#include "hwdumpcommand.h"

#include "commandline.h"
#include "configblock.h"
#include "configprint.h"
#include "console.h"
#include "files.h"
#include "hardwaredecode.h"
#include "hardwareprint.h"

#include <QJsonDocument>
#include <QJsonObject>


namespace {

// hwdump's command line and its help.
const CommandTable &hwdumpTable()
{
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // valid.
    static const CommandTable table = [] {
        CommandTable t;
        t.program = "hwdump";
        t.rows = {
            {{"--json"}, OptionValue::None, OptionPlace::Anywhere, "--json", {"print the same as one JSON document"}},
            {{"--help"}, OptionValue::None, OptionPlace::Lone, "--help", {"print this text"}},
            {{"--version"}, OptionValue::None, OptionPlace::Lone, "--version", {"print the version"}},
        };
        // Every word that begins with "--" is an option, "--" too.
        t.rules.optionWords = OptionWords::DoubleDashed;
        // A file whose own name begins with "--" therefore has to be given with a path, such as
        // ./--dump.
        t.rules.doubleDashEndsOptions = false;
        // With mostWords also 1, a line that passes without error holds exactly one word, which
        // runHwdump takes with words.first().
        t.rules.fewestWords = 1;
        t.rules.tooFewWords = "no file named";
        t.rules.mostWords = 1;
        t.rules.tooManyWords = "one file only";
        t.synopsis = {"usage: %1 [--json] file", "       %1 --help | --version"};
        t.description =
            "Prints a configuration block made by hwcompile in words. The file's size\n"
            "tells the block: 32 bytes are the project configuration block (flags,\n"
            "connections, script time-out, memory figures), 256 bytes the hardware\n"
            "configuration block (system and radio settings, endpoint links, USARTs\n"
            "with their actual bit rates, timers, and a pin map of each port).\n"
            "\n";
        t.column = 13;
        t.epilogue =
            "\n"
            "Exit status 0, or 1 when the file cannot be read or has another size.\n";
        return t;
    }();
    return table;
}

// Takes 32 or 256 bytes: whatever is not 32 is decoded as a hardware block. The lines carry no
// line ends; the caller joins them.
QStringList describeFile(const QByteArray &bytes)
{
    if (bytes.size() == ConfigBlock::Size) {
        QStringList lines{QStringLiteral("Project configuration block (%1 bytes)").arg(bytes.size())};
        for (const QString &line : describeProjectConfig(decodeProjectConfig(bytes)))
            lines << QStringLiteral("  ") + line;
        return lines;
    }
    // The empty string puts a blank line between the heading and the description.
    return QStringList{QStringLiteral("Hardware configuration block (%1 bytes)").arg(bytes.size()), QString()}
        + describeHardware(decodeHardware(bytes));
}

// The shapes differ: a project block's fields are nested under "configuration", a hardware block's
// lie beside "block" and "bytes".
QJsonObject fileJson(const QByteArray &bytes)
{
    if (bytes.size() == ConfigBlock::Size)
        return QJsonObject{{QStringLiteral("block"), QStringLiteral("project")},
                           {QStringLiteral("bytes"), int(bytes.size())},
                           {QStringLiteral("configuration"), projectConfigJson(decodeProjectConfig(bytes))}};
    QJsonObject object = hardwareJson(decodeHardware(bytes));
    // Set after hardwareJson has filled the object, so these two keys would replace fields of the
    // same name.
    object[QStringLiteral("block")] = QStringLiteral("hardware");
    object[QStringLiteral("bytes")] = int(bytes.size());
    return object;
}

} // namespace

int runHwdump(const QString &programName, const QString &version, const QList<QByteArray> &arguments,
              Console &console, const FileReader &readFile)
{
    const CommandTable &table = hwdumpTable();
    const CommandLine line = readCommandLine(arguments, table);
    // Asked before the error check, so an answer ends the run with status 0 and no file is read.
    if (const std::optional<QByteArray> answer = helpOrVersion(line, table, programName.toUtf8(), version.toUtf8())) {
        print(console, Error::StandardOutput, *answer);
        return 0;
    }
    // A mistake, such as other than one file: the usage alone.
    if (!line.error.isEmpty()) {
        print(console, Error::StandardOutput, usageText(table, programName.toUtf8(), false));
        return 1;
    }
    const QByteArray &file = line.words.first();
    const bool json = given(line, "--json");
    // For messages only; the file is opened by its raw bytes.
    const QString name = displayName(file);
    // The larger block is the most read: a larger file is refused by its
    // size, and one without end after the byte past it.
    const FileRead read = readFile(file, HardwareBlockSize);
    if (read.failure == FileRead::CannotOpen) {
        print(console, Error::StandardError, QStringLiteral("Unable to open:%1\n").arg(name));
        return 1;
    }
    const QByteArray &bytes = read.content;
    // A 100-byte file is within the read limit and fails on the size comparison; a 300-byte one is
    // TooLarge.
    if (read.failure == FileRead::TooLarge || (bytes.size() != ConfigBlock::Size && bytes.size() != HardwareBlockSize)) {
        // A negative size means the total is not known, so the message gives only the limit that
        // was passed.
        const QString found = read.size < 0 ? QStringLiteral("goes on past %1 bytes").arg(HardwareBlockSize)
                                            : QStringLiteral("has %1 bytes").arg(read.size);
        print(console, Error::StandardError, QStringLiteral("%1 %2: a project configuration block has %3, a hardware configuration block %4\n")
                          .arg(name, found).arg(ConfigBlock::Size).arg(HardwareBlockSize));
        return 1;
    }
    // Indented JSON from Qt already ends with a newline; the text form needs one added.
    if (json)
        print(console, Error::StandardOutput, QString::fromUtf8(QJsonDocument(fileJson(bytes)).toJson(QJsonDocument::Indented)));
    else
        print(console, Error::StandardOutput, describeFile(bytes).join(QLatin1Char('\n')) + QLatin1Char('\n'));
    return 0;
}
