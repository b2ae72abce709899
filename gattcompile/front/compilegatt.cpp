#include "compilegatt.h"

#include "commandline.h"
#include "configblock.h"
#include "console.h"
#include "diagnostics.h"
#include "files.h"
#include "gattparser.h"
#include "header.h"
#include "image.h"
#include "listing.h"
#include "numbers.h"
#include "report.h"
#include "serialise.h"

#include <QPair>

#include <optional>

namespace {

// The module's memory: attribute RAM ends at the top of RAM; the project
// configuration block ends at the base address, by default the top of flash.
constexpr int RamTop = 0x1F00;
constexpr int FlashTop = 0x1F800;
constexpr int DefaultBaseAddress = FlashTop;

// Positions of the positional words, after the options.
enum Word {
    InputWord = 0,
    OutputWord = 1,
    BaseAddressWord = 2,
    ListingWord = 3,
    ConfigurationWord = 4,
    FirstBlobWord = 5,
};

const QString StrictOption = QStringLiteral("--strict");
const QString HeaderOption = QStringLiteral("--header");
const QString HeaderPrefixOption = QStringLiteral("--header-prefix");

// The image refers to flash through a 32 KiB window: no blob can be larger.
constexpr qint64 MaxBlobSize = 0x8000;

// One run's console: the program's own messages on standard output, and the
// diagnostics about its files on standard error, each said before the
// message it explains. A failure leaves no output standing: the output and
// a named listing are emptied.
struct Run {
    QString program;
    QString inputName;
    QByteArray input; // the description, for the places of its elements
    bool strict = false;
    QVector<Diagnostic> diagnostics; // not yet printed
    QList<QByteArray> outputs; // the files to empty after a failure

    void printDiagnostics()
    {
        if (diagnostics.isEmpty())
            return;
        QMap<QString, QByteArray> contents;
        contents.insert(inputName, input);
        printError(diagnosticLines(diagnostics, contents, strict));
        diagnostics.clear();
    }

    int fail()
    {
        for (const QByteArray &output : std::as_const(outputs)) {
            if (!isSpecialFile(output))
                replaceFile(output, QByteArray());
        }
        return 1;
    }

    // The run fails with the program's message for a file.
    int fileFailure(const char *what, const QByteArray &fileName, const QString &reason)
    {
        diagnostics.append({Severity::Error, displayName(fileName), {}, false, reason});
        printDiagnostics();
        print(QString::fromLatin1(what) + displayName(fileName) + QLatin1Char('\n'));
        return fail();
    }

    // The run fails with an error of the description, its image or its budget.
    int failure(const Error &error)
    {
        diagnostics.append(errorDiagnostic(error, inputName));
        printDiagnostics();
        print(error.text);
        return fail();
    }

    // Says the diagnostics of a step that has succeeded; false when, under
    // strict, a warning among them fails the run.
    bool passDiagnostics()
    {
        const bool fails = strict && hasWarning(diagnostics);
        printDiagnostics();
        return !fails;
    }
};

// A word that may be left out, or given as an empty word.
QByteArray optionalWord(const QList<QByteArray> &words, int position)
{
    return words.value(position);
}

// The base address: 1 to 8 hexadecimal digits after an optional 0x; an
// empty word is the default. Addresses past 0x7FFFFFFF wrap round as they
// always have: the image keeps only the low 16 bits of its addresses.
std::optional<int> baseAddress(const QByteArray &word)
{
    if (word.isEmpty())
        return DefaultBaseAddress;
    const QByteArray digits = word.startsWith("0x") || word.startsWith("0X") ? word.mid(2) : word;
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    quint32 value = 0;
    for (char c : digits) {
        const int digit = QByteArray("0123456789abcdef").indexOf(char(c >= 'A' && c <= 'F' ? c + ('a' - 'A') : c));
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + quint32(digit);
    }
    return int(value);
}

// A file read whole within its bound, or the run's failure for it.
std::optional<QByteArray> readInput(Run &run, const QByteArray &name, qint64 maxSize)
{
    const FileRead read = readFile(name, maxSize);
    if (read.failure == FileRead::None)
        return read.content;
    if (read.failure == FileRead::CannotOpen) {
        run.fileFailure("Open fail:", name, QStringLiteral("cannot open: ") + read.reason);
    } else {
        const QString found = read.size < 0 ? QStringLiteral("it has no end") : QStringLiteral("it has %1").arg(read.size);
        run.fileFailure("Too large file:", name,
                        QStringLiteral("larger than %1 bytes, the most it may be: %2").arg(maxSize).arg(found));
    }
    return std::nullopt;
}

// The run's failure for an output that could not be replaced: the message
// and the diagnostic say alike whether it could not be opened or written.
int writeFailure(Run &run, const QByteArray &name, const FileWrite &write)
{
    if (write.failure == FileWrite::CannotOpen)
        return run.fileFailure("Open fail:", name, QStringLiteral("cannot open: ") + write.reason);
    return run.fileFailure("Write fail:", name, QStringLiteral("cannot write: ") + write.reason);
}

// The first pair of an output and another file of the run that are one
// file, whatever names lead to them: nothing that is read is ever written,
// and no output is written twice.
std::optional<QPair<QByteArray, QByteArray>> sameFiles(const QList<QByteArray> &outputs,
                                                       const QList<QByteArray> &inputs)
{
    for (int i = 0; i < outputs.size(); ++i) {
        const std::optional<FileIdentity> output = fileIdentity(outputs.at(i));
        if (!output)
            continue;
        for (const QByteArray &input : inputs) {
            if (fileIdentity(input) == output)
                return qMakePair(outputs.at(i), input);
        }
        for (int j = i + 1; j < outputs.size(); ++j) {
            if (fileIdentity(outputs.at(j)) == output)
                return qMakePair(outputs.at(i), outputs.at(j));
        }
    }
    return std::nullopt;
}

} // namespace

int compileGatt(int argc, char **argv)
{
    Run run;
    run.program = QString::fromLocal8Bit(argv[0]);
    const CommandLine commandLine = readCommandLine(argc, argv, {StrictOption}, {HeaderOption, HeaderPrefixOption});
    const QList<QByteArray> &words = commandLine.wordBytes;
    run.strict = commandLine.flags.contains(StrictOption);
    if (words.size() < 2 || !commandLine.error.isEmpty()) {
        run.diagnostics.append({Severity::Error, run.program, {}, false,
                                commandLine.error.isEmpty() ? QStringLiteral("an input file and an output file are needed")
                                                            : commandLine.error});
        run.printDiagnostics();
        print(QStringLiteral("Usage: ") + run.program
              + QStringLiteral(" inputfile outputfile [base-addr] [attributefile] [configfile] [blobs] ..\n"));
        return 1;
    }

    const QByteArray inputName = words.at(InputWord);
    const QByteArray outputName = words.at(OutputWord);
    const QByteArray listingName = optionalWord(words, ListingWord);
    const QByteArray configName = optionalWord(words, ConfigurationWord);
    // The header's name, as the command line gives it, and its names' prefix.
    const QByteArray headerName = commandLine.valueBytes.value(HeaderOption);
    const QString headerPrefix = commandLine.values.value(HeaderPrefixOption, QStringLiteral("GATT"));
    run.inputName = displayName(inputName);
    if (outputName.isEmpty())
        return run.fileFailure("Open fail:", outputName, QStringLiteral("an empty word names no output file"));
    if (commandLine.values.contains(HeaderOption) && headerName.isEmpty())
        return run.fileFailure("Open fail:", headerName, QStringLiteral("an empty word names no header file"));
    if (!validHeaderPrefix(headerPrefix)) {
        run.diagnostics.append({Severity::Error, run.program, {}, false,
                                QStringLiteral("header prefix '%1' does not begin a C identifier that C leaves free")
                                    .arg(headerPrefix)});
        run.printDiagnostics();
        print(QStringLiteral("Invalid header prefix:") + headerPrefix + QLatin1Char('\n'));
        return 1;
    }

    // Before anything is written: no output may be an input or the other output.
    QList<QByteArray> inputs{inputName, configName};
    for (int i = FirstBlobWord; i < words.size(); ++i)
        inputs.append(words.at(i) == "0" ? QByteArray() : words.at(i));
    QList<QByteArray> outputs{outputName};
    if (!listingName.isEmpty())
        outputs.append(listingName);
    if (!headerName.isEmpty())
        outputs.append(headerName);
    if (const auto same = sameFiles(outputs, inputs)) {
        run.diagnostics.append({Severity::Error, displayName(same->first), {}, false,
                                QStringLiteral("'%1' and '%2' are one file: nothing is written")
                                    .arg(displayName(same->first), displayName(same->second))});
        run.printDiagnostics();
        return 1;
    }
    run.outputs.append(outputName);

    const std::optional<int> base = baseAddress(optionalWord(words, BaseAddressWord));
    if (!base) {
        const QByteArray word = words.at(BaseAddressWord);
        run.diagnostics.append({Severity::Error, run.program, {}, false,
                                QStringLiteral("base address '%1' is not 1 to 8 hexadecimal digits after an"
                                               " optional 0x")
                                    .arg(displayName(word))});
        run.printDiagnostics();
        print(QStringLiteral("Invalid base address:") + displayName(word) + QLatin1Char('\n'));
        return run.fail();
    }
    if (!listingName.isEmpty())
        run.outputs.append(listingName);
    if (!headerName.isEmpty())
        run.outputs.append(headerName);

    // Without a configuration file the block is all zero; a named file that
    // cannot be read would put a wrong block into the device, so it fails,
    // and so does one that is not a block.
    QByteArray block(ConfigBlock::Size, '\0');
    if (!configName.isEmpty()) {
        const FileRead read = readFile(configName, ConfigBlock::Size);
        if (read.failure == FileRead::CannotOpen)
            return run.fileFailure("Open fail:", configName, QStringLiteral("cannot open: ") + read.reason);
        if (read.failure == FileRead::TooLarge || read.content.size() != ConfigBlock::Size) {
            const QString found = read.size < 0 ? QStringLiteral("more") : QString::number(read.size);
            return run.fileFailure("Invalid configuration block:", configName,
                                   QStringLiteral("%1 bytes, not the %2 of a configuration block")
                                       .arg(found)
                                       .arg(ConfigBlock::Size));
        }
        block = read.content;
    }
    const int databaseTop = int(qint64(*base) - block.size());

    const std::optional<QByteArray> input = readInput(run, inputName, MaxDocumentSize);
    if (!input)
        return 1;
    // The output is emptied before the description is read, as it always
    // was: a run that is stopped half-way leaves no stale image. A device or
    // a FIFO is only written once, at the end.
    if (!isSpecialFile(outputName)) {
        if (const FileWrite emptied = replaceFile(outputName, QByteArray()); emptied.failure != FileWrite::None)
            return run.fileFailure("Open fail:", outputName, QStringLiteral("cannot open: ") + emptied.reason);
    }

    GATTParser parser;
    parser.reading.file = run.inputName;
    run.input = *input;
    const Status read = parser.readDocument(run.input);
    run.diagnostics += parser.reading.diagnostics;
    if (!read)
        return run.failure(read.error());
    const Result<AttributeDatabase> database = numberAttributes(parser.model);
    if (!database)
        return run.failure(database.error());
    if (!run.passDiagnostics())
        return run.fail();

    QList<QByteArray> blobs;
    for (int i = FirstBlobWord; i < words.size(); ++i) {
        if (words.at(i) == "0") {
            blobs.append(QByteArray());
            continue;
        }
        const std::optional<QByteArray> blob = readInput(run, words.at(i), MaxBlobSize);
        if (!blob)
            return 1;
        blobs.append(*blob);
    }

    const Result<Image> image = buildImage(parser.model, *database, databaseTop, RamTop, blobs);
    if (!image)
        return run.failure(image.error());
    if (!configName.isEmpty()) {
        const MemoryReport report = memoryReport(image->sections, int(database->ramData.size()), block, RamTop,
                                                 FlashTop);
        print(report.text);
        if (report.coreRamEnd == 0)
            run.diagnostics.append({Severity::Warning, displayName(configName), {}, false,
                                    QStringLiteral("the core RAM end is 0: the budget counts the firmware core's RAM"
                                                   " as free (was the block made with the core's memory map?)")});
        const Status budget = storeMemoryBudget(block, report);
        if (!budget)
            return run.failure(budget.error());
        if (!run.passDiagnostics())
            return run.fail();
    }

    QByteArray header;
    if (!headerName.isEmpty()) {
        const Result<QByteArray> made = handleHeader(parser.model, *database, run.inputName, headerPrefix);
        if (!made)
            return run.failure(made.error());
        header = *made;
    }

    // Each output is replaced whole: a build that reads it, or a second run
    // that writes it, sees the old file, an empty one or a complete one.
    const FileWrite written = replaceFile(outputName, image->bytes + block);
    if (written.failure != FileWrite::None)
        return writeFailure(run, outputName, written);
    if (!listingName.isEmpty()) {
        const FileWrite listed = replaceFile(listingName, attributeListing(*database).toUtf8());
        if (listed.failure != FileWrite::None)
            return writeFailure(run, listingName, listed);
    }
    if (!headerName.isEmpty()) {
        const FileWrite headed = replaceFile(headerName, header);
        if (headed.failure != FileWrite::None)
            return writeFailure(run, headerName, headed);
    }
    return 0;
}
