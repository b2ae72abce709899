/*
 * Runs a gattdump command line from its words to the exit status. One option table drives both the
 * reading of the words and the help text. The words become a request, which ends in the help or
 * version, a dump of one image or a comparison of two. Dump and comparison load files through the
 * same function with the same options, so these apply alike to the old and the new image. The
 * request's error must be tested before its other fields are used, since they may not have been
 * filled in.
 */
#include "gattdumpcommand.h"

#include "commandline.h"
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

// What a command line asks for.
struct DumpRequest {
    ImageOptions image;
    bool checkOnly = false;
    bool json = false;
    bool diff = false;
    std::optional<QByteArray> answer; // the help or the version asked for
    QList<QByteArray> files; // as the command line gives them
    QString error; // empty when the words were understood
};

// The exit statuses of --diff, as diff(1) has them.
enum DiffStatus { StructureUnchanged = 0, StructureChanged = 1, DiffTrouble = 2 };

// A count of the command line: a decimal number, not negative.
std::optional<int> count(const QByteArray &word)
{
    // A word that decimalNumber refuses and a negative number both give no value; 0 is accepted.
    bool ok = false;
    const int value = decimalNumber(displayName(word), &ok);
    return ok && value >= 0 ? std::optional<int>(value) : std::nullopt;
}

std::optional<int> configLength(const QByteArray &word)
{
    // The option's check and the later reading in dumpRequest both go through here, so a length
    // above MaxConfigLength cannot pass one and fail the other.
    const std::optional<int> length = count(word);
    return length && *length <= MaxConfigLength ? length : std::nullopt;
}

// Every word that gattcompile takes for its base address, read alike.
QString baseMistake(const QByteArray &word)
{
    // An empty result means that the word can be read. The three mistake functions use the same
    // parsers whose results dumpRequest dereferences without a test, so check and parser have to
    // stay paired.
    return parseBaseAddress(word) ? QString()
                                  : QStringLiteral("--base needs a hexadecimal address, not \"%1\"").arg(displayName(word));
}

QString configLengthMistake(const QByteArray &word)
{
    // The limit is filled in before the word, so a marker such as %2 typed in the word stays as it
    // is.
    return configLength(word) ? QString()
                              : QStringLiteral("--config-length needs a number of bytes up to %1, not \"%2\"")
                                    .arg(MaxConfigLength)
                                    .arg(displayName(word));
}

QString blobsMistake(const QByteArray &word)
{
    return count(word) ? QString() : QStringLiteral("--blobs needs a number, not \"%1\"").arg(displayName(word));
}

// gattdump's command line and its help.
const CommandTable &gattdumpTable()
{
    // Built on the first call and kept until the program ends, so the references handed out stay
    // valid.
    static const CommandTable table = [] {
        CommandTable t;
        t.program = "gattdump";
        // An option with a value ends its row with the function that judges its word; the flags
        // have none. The defaults and the 32768 limit are plain text here, so a change of
        // ImageOptions or MaxConfigLength has to be repeated in the help.
        t.rows = {
            {{"--base"}, OptionValue::Once, OptionPlace::Anywhere, "--base HEX",
             {"flash address at which the configuration block",
              "ends, as given to gattcompile: 1 to 8 hex digits,", "0x optional (default 1f800)"},
             baseMistake},
            {{"--config-length"}, OptionValue::Once, OptionPlace::Anywhere, "--config-length N",
             {"length of the configuration file given to",
              "gattcompile (default 32, at most 32768); a block",
              "shorter than 25 bytes is stored lengthened to 25", "bytes"},
             configLengthMistake},
            {{"--blobs"}, OptionValue::Once, OptionPlace::Anywhere, "--blobs N",
             {"number of blobs given to gattcompile; found from", "the pointer table when left out"},
             blobsMistake},
            {{"--check"}, OptionValue::None, OptionPlace::Anywhere, "--check",
             {"print nothing but the inconsistencies"}},
            {{"--json"}, OptionValue::None, OptionPlace::Anywhere, "--json",
             {"print one JSON document on standard output, the",
              "inconsistencies in it as \"problems\"; with", "--check, the problems alone"}},
            {{"--diff"}, OptionValue::None, OptionPlace::Anywhere, "--diff",
             {"compare two images attribute by attribute, matched",
              "by service, characteristic and descriptor, not by",
              "handle: print what was added, removed, moved or",
              "changed, then whether the database's structure",
              "changed, so that bonded devices must be told with", "Service Changed"}},
            {{}, OptionValue::None, OptionPlace::Anywhere, "--", {"ends the options: a file name may start with --"}},
            {{"--help"}, OptionValue::None, OptionPlace::Anywhere, "--help", {"print this text"}},
            {{"--version"}, OptionValue::None, OptionPlace::Anywhere, "--version", {"print the version"}},
        };
        t.rules.optionWords = OptionWords::DoubleDashed;
        t.rules.missingValue = "%1 needs a value";
        t.rules.valueToFlag = "%1 takes no value";
        t.synopsis = {
            "usage: %1 [--base HEX] [--config-length N] [--blobs N] [--check] [--json] [--] file",
            "       %1 [--base HEX] [--config-length N] [--blobs N] [--json] --diff [--] old new",
            "       %1 --help | --version",
        };
        t.description =
            "Decodes an output file of gattcompile: the attribute database image and\n"
            "the configuration block after it. Prints the image's pieces, every\n"
            "attribute (handle, type, access, storage, value and what it means), the\n"
            "UUID tables, the header's settings and the configuration block, and\n"
            "checks that the image is consistent.\n"
            "\n";
        t.column = 23;
        // The exit statuses promised here are set in runDump, diffStatus and runGattdump and have
        // to change together with them.
        t.epilogue =
            "\n"
            "An option's value is the next word or follows '=' (--base=1f000).\n"
            "\n"
            "Inconsistencies go to standard error, one a line, followed by a note\n"
            "naming another --base when the image is consistent there. Exit status 0,\n"
            "or 1 when the image is inconsistent or the command line or file is wrong.\n"
            "With --diff: 0 when the structure is unchanged, 1 when it changed, 2 when\n"
            "a file cannot be read or decoded or the command line is wrong.\n";
        return t;
    }();
    return table;
}

// The number of files the words must name.
QString fileCountError(const DumpRequest &request)
{
    // A request for the help or the version needs no files and passes whatever else the line
    // holds.
    if (request.answer)
        return {};
    // Tested before the files are counted, so "--check --diff a" is told about the two options and
    // not about the second file.
    if (request.diff && request.checkOnly)
        return QStringLiteral("--check does not go with --diff");
    if (request.diff && request.files.size() != 2)
        return QStringLiteral("--diff compares two files, old and new");
    if (!request.diff && request.files.size() > 1)
        return QStringLiteral("one file only");
    // Only a plain dump gets here without a name, since --diff has already demanded two.
    if (request.files.isEmpty())
        return QStringLiteral("no file named");
    return {};
}

DumpRequest dumpRequest(const QList<QByteArray> &arguments, const QByteArray &program, const QByteArray &version)
{
    const CommandLine line = readCommandLine(arguments, gattdumpTable());
    DumpRequest request;
    request.error = line.error;
    // The other fields keep their defaults here, diff included, which is why runGattdump looks for
    // --diff in the raw arguments. A faulty line gets its error even when it also holds --help.
    if (!request.error.isEmpty())
        return request;
    // The dereferences here and below need the check in the option's row to have refused what the
    // parser cannot read. An option left out keeps the default of ImageOptions.
    if (given(line, "--base"))
        request.image.baseAddress = *parseBaseAddress(optionValue(line, "--base"));
    if (given(line, "--config-length"))
        request.image.configLength = *configLength(optionValue(line, "--config-length"));
    if (given(line, "--blobs"))
        request.image.blobs = *count(optionValue(line, "--blobs"));
    request.checkOnly = given(line, "--check");
    request.json = given(line, "--json");
    request.diff = given(line, "--diff");
    request.answer = helpOrVersion(line, gattdumpTable(), program, version);
    request.files = line.words;
    // Has to come last, because fileCountError reads answer, checkOnly, diff and files.
    request.error = fileCountError(request);
    return request;
}

// An image as read from its file, with where it would be consistent.
struct LoadedImage {
    QString name;            // for the messages
    bool opened = false;
    DecodedImage image;
    int consistentBase = 0;  // another base address at which an inconsistent image is consistent; 0 for none
};

// Leaves failures in the result instead of printing them, so the callers can choose between text
// and JSON. A file that cannot be opened comes back with opened false and no problems, so opened
// must be tested first: the empty problem list alone would look like a consistent image.
LoadedImage loadImage(const QByteArray &file, const ImageOptions &options, const FileReader &readFile)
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
    // The search for another base runs only for an image with problems, so a nonzero
    // consistentBase comes with at least one problem to report.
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
    // Stays empty for a consistent image, which runDiff relies on to print nothing. Name and
    // problem go in with one call, so a marker such as %2 in a file name is not replaced by the
    // problem.
    QString report;
    for (const QString &problem : loaded.image.problems)
        report += QStringLiteral("%1: %2\n").arg(loaded.name, problem);
    // The note writes the address in hexadecimal without a prefix, so 126976 becomes 1f000. The
    // JSON documents carry the same address as the number 126976.
    if (loaded.consistentBase)
        report += QStringLiteral("note: the image is consistent with --base %1\n")
                      .arg(QString::number(loaded.consistentBase, 16));
    return report;
}

int runDump(const DumpRequest &line, Console &console, const FileReader &readFile)
{
    const LoadedImage loaded = loadImage(line.files.first(), line.image, readFile);
    // With --json too, a file that cannot be opened gives only this message on standard error and
    // no document.
    if (!loaded.opened) {
        print(console, Error::StandardError, openFailure(loaded));
        return 1;
    }
    const DecodedImage &image = loaded.image;
    // In this form the problems are not repeated on standard error; the exit status still tells of
    // them.
    if (line.json) {
        QJsonObject document = line.checkOnly
            ? QJsonObject{{QStringLiteral("problems"), QJsonArray::fromStringList(image.problems)}}
            : imageJson(image);
        if (loaded.consistentBase)
            document[QStringLiteral("consistentBase")] = loaded.consistentBase;
        print(console, Error::StandardOutput, QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)));
        return image.problems.isEmpty() ? 0 : 1;
    }
    // An image with problems is listed too as long as it is readable, and its problems follow on
    // standard error. With --check a consistent image prints nothing at all.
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
    // The comparison goes by laidOut, where runDump goes by readable for its listing.
    return loaded.opened && loaded.image.laidOut;
}

QJsonObject diffSideJson(const LoadedImage &loaded)
{
    // The "decoded" flag shows which file prevented a comparison; a list of problems alone does
    // not, since an image with problems may still be compared.
    QJsonObject side{{QStringLiteral("file"), loaded.name},
                     {QStringLiteral("decoded"), comparable(loaded)},
                     {QStringLiteral("problems"), QJsonArray::fromStringList(loaded.image.problems)}};
    if (loaded.consistentBase)
        side[QStringLiteral("consistentBase")] = loaded.consistentBase;
    return side;
}

int diffStatus(const LoadedImage &older, const LoadedImage &newer, const ImageDiff &diff)
{
    // Tested first because runDiff passes a default ImageDiff when an image is not comparable, and
    // its structureChanged says nothing about the files. Problems alone do not lead to status 2.
    if (!comparable(older) || !comparable(newer))
        return DiffTrouble;
    return diff.structureChanged ? StructureChanged : StructureUnchanged;
}

int runDiff(const DumpRequest &line, Console &console, const FileReader &readFile)
{
    // Both files are loaded before either is judged, so one run names both when neither can be
    // opened.
    const LoadedImage older = loadImage(line.files.at(0), line.image, readFile);
    const LoadedImage newer = loadImage(line.files.at(1), line.image, readFile);
    if (!older.opened || !newer.opened) {
        print(console, Error::StandardError, (older.opened ? QString() : openFailure(older)) + (newer.opened ? QString() : openFailure(newer)));
        return DiffTrouble;
    }
    const bool both = comparable(older) && comparable(newer);
    const ImageDiff diff = both ? diffImages(older.image, newer.image) : ImageDiff{};
    if (line.json) {
        // The nulls stand for a comparison that was not made; an empty list of changes would read
        // as two images without differences.
        QJsonObject document = both ? diffJson(diff)
                                    : QJsonObject{{QStringLiteral("changes"), QJsonValue::Null},
                                                  {QStringLiteral("structureChanged"), QJsonValue::Null},
                                                  {QStringLiteral("structureChangedFrom"), QJsonValue::Null}};
        document[QStringLiteral("old")] = diffSideJson(older);
        document[QStringLiteral("new")] = diffSideJson(newer);
        print(console, Error::StandardOutput, QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)));
        return diffStatus(older, newer, diff);
    }
    // Problems are reported whether or not the comparison can be made, those of the old image
    // first. They go to standard error, which keeps them out of the list of differences.
    const QString problems = problemReport(older) + problemReport(newer);
    if (!problems.isEmpty())
        print(console, Error::StandardError, problems);
    if (both)
        print(console, Error::StandardOutput, describeDiff(diff).join(QLatin1Char('\n')) + QLatin1Char('\n'));
    return diffStatus(older, newer, diff);
}

} // namespace

int runGattdump(const QString &programName, const QString &version, const QList<QByteArray> &arguments,
                Console &console, const FileReader &readFile)
{
    const DumpRequest request = dumpRequest(arguments, programName.toUtf8(), version.toUtf8());
    // No file has been read up to here, so a wrong command line is reported without touching one.
    if (!request.error.isEmpty()) {
        print(console, Error::StandardError,
              request.error.toUtf8() + '\n' + usageText(gattdumpTable(), programName.toUtf8(), false));
        // A wrong command line of a comparison ends with the comparison's
        // status, "--diff=x" too: 1 would read as a changed structure.
        return holdsOption(arguments, {"--diff"}) ? int(DiffTrouble) : 1;
    }
    if (request.answer) {
        print(console, Error::StandardOutput, *request.answer);
        return 0;
    }
    // fileCountError has passed by now, so files holds two names for a comparison and one for a
    // dump; both functions index the list without a test.
    return request.diff ? runDiff(request, console, readFile) : runDump(request, console, readFile);
}
