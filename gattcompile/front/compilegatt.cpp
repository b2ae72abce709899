#include "compilegatt.h"

#include "commandline.h"
#include "configblock.h"
#include "console.h"
#include "diagnostics.h"
#include "gattparser.h"
#include "image.h"
#include "listing.h"
#include "numbers.h"
#include "report.h"
#include "serialise.h"

#include <QFile>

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

// One run's console: the program's own messages on standard output, and the
// diagnostics about its files on standard error, each said before the
// message it explains.
struct Run {
    QString program;
    QString inputName;
    QByteArray input; // the description, for the places of its elements
    bool strict = false;
    QVector<Diagnostic> diagnostics; // not yet printed

    void printDiagnostics()
    {
        if (diagnostics.isEmpty())
            return;
        QMap<QString, QByteArray> contents;
        contents.insert(inputName, input);
        printError(diagnosticLines(diagnostics, contents, strict));
        diagnostics.clear();
    }

    // The run fails with the program's message for a file.
    int fileFailure(const char *what, const QString &fileName, const QString &reason)
    {
        diagnostics.append({Severity::Error, fileName, {}, false, reason});
        printDiagnostics();
        print(QString::fromLatin1(what) + fileName + QLatin1Char('\n'));
        return 1;
    }

    // The run fails with an error of the description, its image or its budget.
    int failure(const Error &error)
    {
        diagnostics.append(errorDiagnostic(error, inputName));
        printDiagnostics();
        print(error.text);
        return 1;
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
QString optionalWord(const QStringList &words, int position)
{
    return words.value(position);
}

// Reads a whole file; false, with the system's reason, when it cannot be opened.
bool readWholeFile(const QString &name, QByteArray *content, QString *reason)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("cannot open: ") + file.errorString();
        return false;
    }
    *content = file.readAll();
    return true;
}

bool writeAll(QFile &file, const QByteArray &bytes)
{
    return file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

int compileGatt(int argc, char **argv)
{
    Run run;
    run.program = QString::fromLocal8Bit(argv[0]);
    const CommandLine commandLine = readCommandLine(argc, argv, {StrictOption});
    const QStringList &words = commandLine.words;
    run.strict = commandLine.flags.contains(StrictOption);
    if (words.size() < 2) {
        run.diagnostics.append({Severity::Error, run.program, {}, false,
                                QStringLiteral("an input file and an output file are needed")});
        run.printDiagnostics();
        print(QStringLiteral("Usage: ") + run.program
              + QStringLiteral(" inputfile outputfile [base-addr] [attributefile] [configfile] [blobs] ..\n"));
        return 1;
    }

    const int baseAddress = words.size() > BaseAddressWord
        ? hexAddressArgument(words.at(BaseAddressWord).toLocal8Bit())
        : DefaultBaseAddress;
    // Without a configuration file the block is all zero; a named file that
    // cannot be read would put a wrong block into the device, so it fails.
    QByteArray block(ConfigBlock::Size, '\0');
    QString reason;
    const QString configName = optionalWord(words, ConfigurationWord);
    if (!configName.isEmpty() && !readWholeFile(configName, &block, &reason))
        return run.fileFailure("Open fail:", configName, reason);
    // Any base address is taken, as the image keeps only its low 16 bits:
    // computed wide, so that one near the bottom of the int range cannot overflow.
    const int databaseTop = int(qint64(baseAddress) - block.size());

    run.inputName = words.at(InputWord);
    QFile input(run.inputName);
    if (!input.open(QIODevice::ReadOnly))
        return run.fileFailure("Open fail:", run.inputName, QStringLiteral("cannot open: ") + input.errorString());
    const QString outputName = words.at(OutputWord);
    QFile outputFile(outputName);
    if (!outputFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return run.fileFailure("Open fail:", outputName, QStringLiteral("cannot open: ") + outputFile.errorString());

    GATTParser parser;
    parser.reading.file = run.inputName;
    run.input = input.readAll();
    const Status read = parser.readDocument(run.input);
    run.diagnostics += parser.reading.diagnostics;
    if (!read)
        return run.failure(read.error());
    const Result<AttributeDatabase> database = numberAttributes(parser.model);
    if (!database)
        return run.failure(database.error());
    if (!run.passDiagnostics())
        return 1;

    QList<QByteArray> blobs;
    for (int i = FirstBlobWord; i < words.size(); ++i) {
        const QString blobName = words.at(i);
        QByteArray blob;
        if (blobName != QLatin1String("0") && !readWholeFile(blobName, &blob, &reason))
            return run.fileFailure("Open fail:", blobName, reason);
        blobs.append(blob);
    }

    const Result<Image> image = buildImage(parser.model, *database, databaseTop, RamTop, blobs);
    if (!image)
        return run.failure(image.error());
    if (!configName.isEmpty()) {
        const MemoryReport report = memoryReport(image->sections, int(database->ramData.size()), block, RamTop,
                                                 FlashTop);
        print(report.text);
        if (report.coreRamEnd == 0)
            run.diagnostics.append({Severity::Warning, configName, {}, false,
                                    QStringLiteral("the core RAM end is 0: the budget counts the firmware core's RAM"
                                                   " as free (was the block made with the core's memory map?)")});
        const Status budget = storeMemoryBudget(block, report);
        if (!budget)
            return run.failure(budget.error());
        if (!run.passDiagnostics())
            return 1;
    }
    const QByteArray output = image->bytes + block;

    // The listing is opened before the image is written, so that a listing
    // that cannot be written leaves no image behind either.
    const QString listingName = optionalWord(words, ListingWord);
    QFile listing(listingName);
    if (!listingName.isEmpty() && !listing.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return run.fileFailure("Open fail:", listingName, QStringLiteral("cannot open: ") + listing.errorString());

    if (!writeAll(outputFile, output)) {
        const QString why = QStringLiteral("cannot write: ") + outputFile.errorString();
        outputFile.resize(0);
        return run.fileFailure("Write fail:", outputName, why);
    }
    if (!listingName.isEmpty() && !writeAll(listing, attributeListing(*database).toUtf8())) {
        const QString why = QStringLiteral("cannot write: ") + listing.errorString();
        outputFile.resize(0);
        listing.resize(0);
        return run.fileFailure("Write fail:", listingName, why);
    }
    return 0;
}
