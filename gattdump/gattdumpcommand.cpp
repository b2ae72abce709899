#include "gattdumpcommand.h"

#include "console.h"

#include "diffreport.h"
#include "imagediff.h"
#include "imagedecode.h"
#include "imagejson.h"
#include "imageprint.h"
#include "files.h"
#include "numbers.h"

#include <QJsonArray>
#include <QJsonDocument>


namespace {

struct CommandLine {
    ImageOptions image;
    bool checkOnly = false;
    bool json = false;
    bool diff = false;
    bool help = false;
    bool version = false;
    QList<QByteArray> files; // as the command line gives them
    QString error; // empty when the words were understood
};

// The exit statuses of --diff, as diff(1) has them.
enum DiffStatus { StructureUnchanged = 0, StructureChanged = 1, DiffTrouble = 2 };

QString usage(const QString &programName)
{
    return QStringLiteral("usage: %1 [--base HEX] [--config-length N] [--blobs N] [--check] [--json] [--] file\n"
                          "       %1 [--base HEX] [--config-length N] [--blobs N] [--json] --diff [--] old new\n"
                          "       %1 --help | --version\n").arg(programName);
}

const char Help[] =
    "Decodes an output file of gattcompile: the attribute database image and\n"
    "the configuration block after it. Prints the image's pieces, every\n"
    "attribute (handle, type, access, storage, value and what it means), the\n"
    "UUID tables, the header's settings and the configuration block, and\n"
    "checks that the image is consistent.\n"
    "\n"
    "  --base HEX           flash address at which the configuration block\n"
    "                       ends, as given to gattcompile: 1 to 8 hex digits,\n"
    "                       0x optional (default 1f800)\n"
    "  --config-length N    length of the configuration file given to\n"
    "                       gattcompile (default 32, at most 32768); a block\n"
    "                       shorter than 25 bytes is stored lengthened to 25\n"
    "                       bytes\n"
    "  --blobs N            number of blobs given to gattcompile; found from\n"
    "                       the pointer table when left out\n"
    "  --check              print nothing but the inconsistencies\n"
    "  --json               print one JSON document on standard output, the\n"
    "                       inconsistencies in it as \"problems\"; with\n"
    "                       --check, the problems alone\n"
    "  --diff               compare two images attribute by attribute, matched\n"
    "                       by service, characteristic and descriptor, not by\n"
    "                       handle: print what was added, removed, moved or\n"
    "                       changed, then whether the database's structure\n"
    "                       changed, so that bonded devices must be told with\n"
    "                       Service Changed\n"
    "  --                   ends the options: a file name may start with --\n"
    "  --help               print this text\n"
    "  --version            print the version\n"
    "\n"
    "Inconsistencies go to standard error, one a line, followed by a note\n"
    "naming another --base when the image is consistent there. Exit status 0,\n"
    "or 1 when the image is inconsistent or the command line or file is wrong.\n"
    "With --diff: 0 when the structure is unchanged, 1 when it changed, 2 when\n"
    "a file cannot be read or decoded or the command line is wrong.\n";

bool parseCount(const QString &text, int *value)
{
    bool ok = false;
    *value = decimalNumber(text, &ok);
    return ok && *value >= 0;
}

// The value of an option that takes one, as the command line gives it;
// false when it is wrong.
bool readOption(const QString &option, const QByteArray &word, CommandLine *line)
{
    const QString value = displayName(word);
    int number = 0;
    if (option == QLatin1String("--base")) {
        // Every word that gattcompile takes for its base address, read alike.
        if (const std::optional<int> base = parseBaseAddress(word)) {
            line->image.baseAddress = *base;
            return true;
        }
        line->error = QStringLiteral("--base needs a hexadecimal address, not \"%1\"").arg(value);
    } else if (option == QLatin1String("--config-length")) {
        if (parseCount(value, &line->image.configLength) && line->image.configLength <= MaxConfigLength)
            return true;
        line->error = QStringLiteral("--config-length needs a number of bytes up to %1, not \"%2\"")
                          .arg(MaxConfigLength).arg(value);
    } else if (parseCount(value, &number)) {
        line->image.blobs = number;
        return true;
    } else {
        line->error = QStringLiteral("--blobs needs a number, not \"%1\"").arg(value);
    }
    return false;
}

// Whether the words ask for --diff, wherever it stands among the options:
// a wrong command line of a comparison ends with the comparison's status.
bool asksForDiff(const QList<QByteArray> &words)
{
    for (const QByteArray &word : words) {
        if (word == "--")
            return false;
        if (word == "--diff")
            return true;
    }
    return false;
}

// The number of files the words must name.
QString fileCountError(const CommandLine &line)
{
    if (line.help || line.version)
        return {};
    if (line.diff && line.checkOnly)
        return QStringLiteral("--check does not go with --diff");
    if (line.diff && line.files.size() != 2)
        return QStringLiteral("--diff compares two files, old and new");
    if (!line.diff && line.files.size() > 1)
        return QStringLiteral("one file only");
    if (line.files.isEmpty())
        return QStringLiteral("no file named");
    return {};
}

CommandLine parse(const QList<QByteArray> &words)
{
    const QStringList valued{QStringLiteral("--base"), QStringLiteral("--config-length"), QStringLiteral("--blobs")};
    CommandLine line;
    bool options = true; // until a word "--"
    for (int i = 0; i < words.size() && line.error.isEmpty(); ++i) {
        const QString word = displayName(words.at(i));
        if (!options || !word.startsWith(QLatin1String("--"))) {
            line.files << words.at(i);
        } else if (word == QLatin1String("--")) {
            options = false;
        } else if (word == QLatin1String("--help")) {
            line.help = true;
        } else if (word == QLatin1String("--version")) {
            line.version = true;
        } else if (word == QLatin1String("--check")) {
            line.checkOnly = true;
        } else if (word == QLatin1String("--json")) {
            line.json = true;
        } else if (word == QLatin1String("--diff")) {
            line.diff = true;
        } else if (!valued.contains(word)) {
            line.error = QStringLiteral("unknown option %1").arg(word);
        } else if (i + 1 == words.size()) {
            line.error = QStringLiteral("%1 needs a value").arg(word);
        } else {
            readOption(word, words.at(++i), &line);
        }
    }
    if (line.error.isEmpty())
        line.error = fileCountError(line);
    return line;
}

// An image as read from its file, with where it would be consistent.
struct LoadedImage {
    QString name;            // for the messages
    bool opened = false;
    DecodedImage image;
    int consistentBase = 0;  // another base address at which an inconsistent image is consistent; 0 for none
};

LoadedImage loadImage(const QByteArray &file, const ImageOptions &options)
{
    LoadedImage loaded;
    loaded.name = displayName(file);
    const FileRead read = readFile(file, largestFile(options));
    if (read.failure == FileRead::CannotOpen)
        return loaded;
    loaded.opened = true;
    // A file too large is refused unread: a problem of the image, like a
    // file too short for one.
    if (read.failure == FileRead::TooLarge)
        loaded.image.problems << tooLargeProblem(read.size, options);
    else
        loaded.image = decodeImage(read.content, options);
    if (!loaded.image.problems.isEmpty())
        loaded.consistentBase = consistentBase(read.content, options).value_or(0);
    return loaded;
}

QString openFailure(const LoadedImage &loaded)
{
    return QStringLiteral("Unable to open:%1\n").arg(loaded.name);
}

// The inconsistencies, one a line, and the note of a consistent base
// address in the form that --base takes.
QString problemReport(const LoadedImage &loaded)
{
    QString report;
    for (const QString &problem : loaded.image.problems)
        report += QStringLiteral("%1: %2\n").arg(loaded.name, problem);
    if (loaded.consistentBase)
        report += QStringLiteral("note: the image is consistent with --base %1\n")
                      .arg(QString::number(loaded.consistentBase, 16));
    return report;
}

int runDump(const CommandLine &line, Console &console)
{
    const LoadedImage loaded = loadImage(line.files.first(), line.image);
    if (!loaded.opened) {
        print(console, Error::StandardError, openFailure(loaded));
        return 1;
    }
    const DecodedImage &image = loaded.image;
    if (line.json) {
        QJsonObject document = line.checkOnly
            ? QJsonObject{{QStringLiteral("problems"), QJsonArray::fromStringList(image.problems)}}
            : imageJson(image);
        if (loaded.consistentBase)
            document[QStringLiteral("consistentBase")] = loaded.consistentBase;
        print(console, Error::StandardOutput, QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)));
        return image.problems.isEmpty() ? 0 : 1;
    }
    if (!line.checkOnly && image.readable)
        print(console, Error::StandardOutput, describeImage(image).join(QLatin1Char('\n')) + QLatin1Char('\n'));
    if (image.problems.isEmpty())
        return 0;
    print(console, Error::StandardError, problemReport(loaded));
    return 1;
}

// An image whose attributes could be read can be compared, consistent or not.
bool comparable(const LoadedImage &loaded)
{
    return loaded.opened && loaded.image.laidOut;
}

QJsonObject diffSideJson(const LoadedImage &loaded)
{
    QJsonObject side{{QStringLiteral("file"), loaded.name},
                     {QStringLiteral("decoded"), comparable(loaded)},
                     {QStringLiteral("problems"), QJsonArray::fromStringList(loaded.image.problems)}};
    if (loaded.consistentBase)
        side[QStringLiteral("consistentBase")] = loaded.consistentBase;
    return side;
}

int diffStatus(const LoadedImage &older, const LoadedImage &newer, const ImageDiff &diff)
{
    if (!comparable(older) || !comparable(newer))
        return DiffTrouble;
    return diff.structureChanged ? StructureChanged : StructureUnchanged;
}

int runDiff(const CommandLine &line, Console &console)
{
    const LoadedImage older = loadImage(line.files.at(0), line.image);
    const LoadedImage newer = loadImage(line.files.at(1), line.image);
    if (!older.opened || !newer.opened) {
        print(console, Error::StandardError, (older.opened ? QString() : openFailure(older)) + (newer.opened ? QString() : openFailure(newer)));
        return DiffTrouble;
    }
    const bool both = comparable(older) && comparable(newer);
    const ImageDiff diff = both ? diffImages(older.image, newer.image) : ImageDiff{};
    if (line.json) {
        QJsonObject document = both ? diffJson(diff)
                                    : QJsonObject{{QStringLiteral("changes"), QJsonValue::Null},
                                                  {QStringLiteral("structureChanged"), QJsonValue::Null},
                                                  {QStringLiteral("structureChangedFrom"), QJsonValue::Null}};
        document[QStringLiteral("old")] = diffSideJson(older);
        document[QStringLiteral("new")] = diffSideJson(newer);
        print(console, Error::StandardOutput, QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)));
        return diffStatus(older, newer, diff);
    }
    const QString problems = problemReport(older) + problemReport(newer);
    if (!problems.isEmpty())
        print(console, Error::StandardError, problems);
    if (both)
        print(console, Error::StandardOutput, describeDiff(diff).join(QLatin1Char('\n')) + QLatin1Char('\n'));
    return diffStatus(older, newer, diff);
}

} // namespace

int runGattdump(const QString &programName, const QString &version, const QList<QByteArray> &arguments,
                Console &console)
{
    const CommandLine line = parse(arguments);
    if (!line.error.isEmpty()) {
        print(console, Error::StandardError, line.error + QLatin1Char('\n') + usage(programName));
        return asksForDiff(arguments) ? int(DiffTrouble) : 1;
    }
    if (line.help) {
        print(console, Error::StandardOutput, usage(programName) + QString::fromLatin1(Help));
        return 0;
    }
    if (line.version) {
        print(console, Error::StandardOutput, QStringLiteral("gattdump %1\n").arg(version));
        return 0;
    }
    return line.diff ? runDiff(line, console) : runDump(line, console);
}
