#include "gattdumpcommand.h"

#include "imagedecode.h"
#include "imagejson.h"
#include "imageprint.h"
#include "files.h"
#include "numbers.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace {

struct CommandLine {
    ImageOptions image;
    bool checkOnly = false;
    bool json = false;
    bool help = false;
    bool version = false;
    QByteArray file; // as the command line gives it
    bool fileNamed = false;
    QString error; // empty when the words were understood
};

void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QString usage(const QString &programName)
{
    return QStringLiteral("usage: %1 [--base HEX] [--config-length N] [--blobs N] [--check] [--json] [--] file\n"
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
    "  --                   ends the options: a file name may start with --\n"
    "  --help               print this text\n"
    "  --version            print the version\n"
    "\n"
    "Inconsistencies go to standard error, one a line, followed by a note\n"
    "naming another --base when the image is consistent there. Exit status 0,\n"
    "or 1 when the image is inconsistent or the command line or file is wrong.\n";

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

CommandLine parse(const QList<QByteArray> &words)
{
    const QStringList valued{QStringLiteral("--base"), QStringLiteral("--config-length"), QStringLiteral("--blobs")};
    CommandLine line;
    bool options = true; // until a word "--"
    for (int i = 0; i < words.size() && line.error.isEmpty(); ++i) {
        const QString word = displayName(words.at(i));
        if (!options || !word.startsWith(QLatin1String("--"))) {
            if (line.fileNamed)
                line.error = QStringLiteral("one file only");
            line.file = words.at(i);
            line.fileNamed = true;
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
        } else if (!valued.contains(word)) {
            line.error = QStringLiteral("unknown option %1").arg(word);
        } else if (i + 1 == words.size()) {
            line.error = QStringLiteral("%1 needs a value").arg(word);
        } else {
            readOption(word, words.at(++i), &line);
        }
    }
    if (line.error.isEmpty() && !line.fileNamed && !line.help && !line.version)
        line.error = QStringLiteral("no file named");
    return line;
}

} // namespace

int runGattdump(const QString &programName, const QString &version, const QList<QByteArray> &arguments)
{
    const CommandLine line = parse(arguments);
    if (!line.error.isEmpty()) {
        print(stderr, line.error + QLatin1Char('\n') + usage(programName));
        return 1;
    }
    if (line.help) {
        print(stdout, usage(programName) + QString::fromLatin1(Help));
        return 0;
    }
    if (line.version) {
        print(stdout, QStringLiteral("gattdump %1\n").arg(version));
        return 0;
    }
    const QString name = displayName(line.file);
    const FileRead read = readFile(line.file, largestFile(line.image));
    if (read.failure == FileRead::CannotOpen) {
        print(stderr, QStringLiteral("Unable to open:%1\n").arg(name));
        return 1;
    }
    // A file too large is refused unread: a problem of the image, like a
    // file too short for one.
    DecodedImage image;
    if (read.failure == FileRead::TooLarge)
        image.problems << tooLargeProblem(read.size, line.image);
    else
        image = decodeImage(read.content, line.image);
    // Where an inconsistent image would be consistent, as a base address; 0 for nowhere.
    const int base = image.problems.isEmpty() ? 0 : consistentBase(read.content, line.image).value_or(0);
    if (line.json) {
        QJsonObject document = line.checkOnly
            ? QJsonObject{{QStringLiteral("problems"), QJsonArray::fromStringList(image.problems)}}
            : imageJson(image);
        if (base)
            document[QStringLiteral("consistentBase")] = base;
        print(stdout, QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)));
        return image.problems.isEmpty() ? 0 : 1;
    }
    if (!line.checkOnly && image.readable)
        print(stdout, describeImage(image).join(QLatin1Char('\n')) + QLatin1Char('\n'));
    if (image.problems.isEmpty())
        return 0;
    QString report;
    for (const QString &problem : image.problems)
        report += QStringLiteral("%1: %2\n").arg(name, problem);
    // In the form that --base takes.
    if (base)
        report += QStringLiteral("note: the image is consistent with --base %1\n").arg(QString::number(base, 16));
    print(stderr, report);
    return 1;
}
