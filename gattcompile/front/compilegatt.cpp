#include "compilegatt.h"

#include "commandline.h"
#include "configblock.h"
#include "console.h"
#include "diagnostics.h"
#include "files.h"
#include "gattparser.h"
#include "header.h"
#include "image.h"
#include "imagedecode.h"
#include "imagelayout.h"
#include "listing.h"
#include "numbers.h"
#include "report.h"
#include "numbering.h"

#include <QPair>

#include <functional>

#include <optional>

namespace {

// The module's memory: attribute RAM ends at the top of RAM; the project
// configuration block ends at the base address, by default the top of flash.
constexpr int FlashTop = DefaultFlashBaseAddress;

// gattcompile's command line: the options of both forms, the positional
// words of the older one, and the help.
const CommandTable &gattcompileTable()
{
    static const CommandTable table = [] {
        CommandTable t;
        t.program = "gattcompile";
        t.rows = {
            {{"--strict"}, OptionValue::None, OptionPlace::Anywhere, "--strict",
             {"every warning is an error: the run fails once the",
              "description has been read, leaving the outputs empty"}},
            {{"--header"}, OptionValue::Once, OptionPlace::Anywhere, "--header FILE",
             {"also writes a C header of the handles of every attribute",
              "with an id, its descriptors and every service with an id"}},
            {{"--header-prefix"}, OptionValue::Once, OptionPlace::Anywhere, "--header-prefix WORD",
             {"begins the header's names with WORD instead of GATT"}},
            {{}, OptionValue::None, OptionPlace::Anywhere, "--", {"ends the options"}},
            {{}, OptionValue::None, OptionPlace::Anywhere, "inputfile", {"the GATT description"}},
            {{"--output", "-o"}, OptionValue::Once, OptionPlace::NamedForm, "outputfile",
             {"(-o, --output) the image followed by the configuration block"}, nullptr,
             "an output file is needed after -o"},
            {{"--base"}, OptionValue::Once, OptionPlace::NamedForm, "base-addr",
             {"(--base) hexadecimal flash address at which the",
              "configuration block ends, 1 to 8 digits, 0x optional; empty",
              "or absent: 1f800"}},
            {{"--listing"}, OptionValue::Once, OptionPlace::NamedForm, "attributefile",
             {"(--listing) attribute listing to write; an empty word", "writes none"}},
            {{"--config"}, OptionValue::Once, OptionPlace::NamedForm, "configfile",
             {"(--config) project configuration block made by hwcompile",
              "(32 bytes): prints the RAM and flash budget and stores the",
              "packet buffer and PS store page counts into the block; an",
              "empty word means 32 zero bytes and no report"}},
            {{"--blob"}, OptionValue::Repeated, OptionPlace::NamedForm, "blobs",
             {"(--blob, once per blob) files placed in the image in order",
              "(USB descriptor, USB descriptor, script); the word 0 is an", "empty blob"}},
        };
        addCompilerForms(t, "an input file and an output file are needed", "an input file is needed");
        t.synopsis = {
            "Usage: gattcompile [--strict] [--header FILE [--header-prefix WORD]]",
            "                   inputfile -o outputfile [--base base-addr]",
            "                   [--listing attributefile] [--config configfile]",
            "                   [--blob blob]...",
            "   or, by position, as older builds take it:",
            "       gattcompile [--strict] [--header FILE [--header-prefix WORD]] [--]",
            "                   inputfile outputfile [base-addr] [attributefile]",
            "                   [configfile] [blobs] ..",
        };
        t.description =
            "\n"
            "Compiles a GATT description (XML) into the attribute database image and\n"
            "writes it, followed by the project configuration block, to outputfile.\n"
            "\n"
            "With -o or --output (before any --) the options may stand before or after\n"
            "inputfile, the only positional word, and no named option but --blob may be\n"
            "given twice. Without -o the words are taken by position, as they always\n"
            "were, and --base, --listing, --config and --blob are refused: they need -o.\n"
            "Both forms give the same result. A long option's value may also follow '='\n"
            "(--output=out.bin, --base=1f000); -o takes it in the next word only.\n"
            "\n";
        t.column = 17;
        t.epilogue =
            "\n"
            "The report and the program's messages go to standard output; diagnostics\n"
            "(FILE:LINE:COLUMN: warning|error: TEXT) to standard error. An output that\n"
            "is an input or another output, or whose file is not one that output writes\n"
            "(an image, a listing or a header of gattcompile's), is refused: the run\n"
            "writes nothing. Exit status 0 on success, 1 on any failure, after which the\n"
            "outputs are left empty.\n"
            "\n"
            "gattcompile --help     prints this text\n"
            "gattcompile --version  prints the version\n";
        t.usage = "Usage: %1 inputfile outputfile [base-addr] [attributefile] [configfile] [blobs] ..";
        t.namedUsage = "Usage: %1 inputfile -o outputfile [--base base-addr] [--listing attributefile]"
                       " [--config configfile] [--blob blob] ..";
        return t;
    }();
    return table;
}

// Positions of the positional words, after the options.
enum Word {
    InputWord = 0,
    OutputWord = 1,
    BaseAddressWord = 2,
    ListingWord = 3,
    ConfigurationWord = 4,
    FirstBlobWord = 5,
};

const QByteArray StrictOption = "--strict";
const QByteArray HeaderOption = "--header";
const QByteArray HeaderPrefixOption = "--header-prefix";
// The named form's options, one for each positional word.
const QByteArray OutputOption = "--output";
const QByteArray BaseOption = "--base";
const QByteArray ListingOption = "--listing";
const QByteArray ConfigOption = "--config";
const QByteArray BlobOption = "--blob";

// The image refers to flash through a 32 KiB window: no blob can be larger.
// A regular file is still read up to the 64 KiB that the image's 16-bit
// addresses span, so that a blob that is too large says by how much, as an
// image that does not fit; a stream is cut at the window.
constexpr qint64 MaxBlobSize = 0x8000;
constexpr qint64 MaxBlobFileSize = 0x10000;

// The word that stands for an empty blob.
const QByteArray EmptyBlobWord = "0";

// What a command line names, in either form.
struct GattWords {
    QByteArray input;
    QByteArray output;
    QByteArray base;    // empty: the default
    bool baseByOption = false;
    QByteArray listing; // empty: none
    bool listingByOption = false;
    QByteArray config;  // empty: 32 zero bytes and no report
    QList<QByteArray> blobs;
    bool headerGiven = false;
    QByteArray header;
    QString headerPrefix;
};

// The words of either form.
GattWords gattWords(const CommandLine &line)
{
    GattWords words;
    words.input = line.words.value(InputWord);
    if (line.named) {
        words.output = optionValue(line, OutputOption);
        words.base = optionValue(line, BaseOption);
        words.baseByOption = true;
        words.listing = optionValue(line, ListingOption);
        words.listingByOption = true;
        words.config = optionValue(line, ConfigOption);
        words.blobs = optionValues(line, BlobOption);
    } else {
        words.output = line.words.value(OutputWord);
        words.base = line.words.value(BaseAddressWord);
        words.listing = line.words.value(ListingWord);
        words.config = line.words.value(ConfigurationWord);
        words.blobs = line.words.mid(FirstBlobWord);
    }
    words.headerGiven = given(line, HeaderOption);
    words.header = optionValue(line, HeaderOption);
    words.headerPrefix = given(line, HeaderPrefixOption) ? displayName(optionValue(line, HeaderPrefixOption))
                                                         : QStringLiteral("GATT");
    return words;
}

// One run's console: the program's own messages on standard output, and the
// diagnostics about its files on standard error, each said before the
// message it explains. A failure leaves no output standing: the output and
// a named listing are emptied.
struct Run {
    explicit Run(Console &console) : console(console) {}

    Console &console;
    QString program;
    QString inputName;
    bool strict = false;
    QVector<Diagnostic> diagnostics; // not yet printed
    QList<OutputFile> outputs; // the files to empty after a failure

    void printDiagnostics()
    {
        if (diagnostics.isEmpty())
            return;
        print(console, Error::StandardError, diagnosticLines(diagnostics, strict));
        diagnostics.clear();
    }

    int fail()
    {
        for (const OutputFile &output : std::as_const(outputs)) {
            if (!output.direct)
                writeOutput(output, QByteArray());
        }
        return 1;
    }

    // The run fails with the program's message for a file.
    int fileFailure(const char *what, const QByteArray &fileName, const QString &reason)
    {
        diagnostics.append({Severity::Error, displayName(fileName), {}, reason});
        printDiagnostics();
        print(console, Error::StandardOutput, QString::fromLatin1(what) + displayName(fileName) + QLatin1Char('\n'));
        return fail();
    }

    // The run fails with an error of the description, its image or its budget.
    int failure(const Error &error)
    {
        diagnostics.append(errorDiagnostic(error, inputName));
        diagnostics += noteDiagnostics(error, inputName);
        printDiagnostics();
        print(console, Error::StandardOutput, error.text);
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

// The steps from the description's bytes to the outputs' bytes, in memory:
// reading, numbering, the image with its blobs (read by `blobs` once the
// description has compiled), the budget, the header and the listing. Says
// what it has to say through the run; nothing when it fails.
std::optional<GattBuild> buildDescription(Run &run, const GattSources &sources,
                                          const std::function<std::optional<QList<QByteArray>>()> &blobs)
{
    DocumentReading reading;
    reading.file = run.inputName;
    const Result<GattModel> model = readGattDescription(sources.description, reading);
    run.diagnostics += reading.diagnostics;
    if (!model) {
        run.failure(model.error());
        return std::nullopt;
    }
    const Result<Numbering> database = numberAttributes(*model);
    if (!database) {
        run.failure(database.error());
        return std::nullopt;
    }
    if (!run.passDiagnostics()) {
        run.fail();
        return std::nullopt;
    }

    const std::optional<QList<QByteArray>> blobBytes = blobs();
    if (!blobBytes)
        return std::nullopt;
    const Result<Image> image =
        buildImage(*model, *database, sources.databaseTop, ImageLayout::RamTop, *blobBytes);
    if (!image) {
        run.failure(image.error());
        return std::nullopt;
    }
    QByteArray block = sources.configBlock;
    if (sources.budget) {
        const MemoryReport report =
            memoryReport(image->sections, int(database->ramData.size()), block, ImageLayout::RamTop, FlashTop);
        print(run.console, Error::StandardOutput, report.text);
        if (report.coreRamEnd == 0)
            run.diagnostics.append({Severity::Warning, sources.configName, {},
                                    QStringLiteral("the core RAM end is 0: the budget counts the firmware core's RAM"
                                                   " as free (was the block made with the core's memory map?)")});
        const Status budget = storeMemoryBudget(block, report);
        if (!budget) {
            run.failure(budget.error());
            return std::nullopt;
        }
        if (!run.passDiagnostics()) {
            run.fail();
            return std::nullopt;
        }
    }

    GattBuild build;
    if (sources.header) {
        const Result<QByteArray> made = handleHeader(*model, *database, run.inputName, sources.headerPrefix);
        if (!made) {
            run.failure(made.error());
            return std::nullopt;
        }
        build.header = *made;
    }
    build.output = image->bytes + block;
    build.listing = attributeListing(*database).toUtf8();
    return build;
}

// The outputs of a run, each replacing only a file of its own kind: an
// image that gattdump decodes, a listing, a header that gattcompile wrote.
OutputFile imageOutput(const QByteArray &word)
{
    OutputFile output;
    output.word = word;
    output.role = QStringLiteral("output");
    output.hint = QStringLiteral("are the input and the output swapped?");
    output.kind = QStringLiteral("an attribute database image");
    output.recognises = [](const QByteArray &head, qint64 size) {
        return size == head.size() && holdsDatabaseImage(head);
    };
    return output;
}

OutputFile listingOutput(const QByteArray &word, bool named)
{
    OutputFile output;
    output.word = word;
    output.role = QStringLiteral("listing");
    output.text = true;
    if (!named)
        output.hint = QStringLiteral("is a word left out before it?");
    output.kind = QStringLiteral("an attribute listing");
    output.recognises = isAttributeListing;
    return output;
}

OutputFile headerOutput(const QByteArray &word)
{
    OutputFile output;
    output.word = word;
    output.role = QStringLiteral("header");
    output.text = true;
    output.kind = QStringLiteral("a header of handles that gattcompile wrote");
    output.recognises = isHandleHeader;
    return output;
}

} // namespace

int runGattcompile(const QByteArray &program, const char *version, const QList<QByteArray> &arguments,
                   Console &console)
{
    const CommandTable &table = gattcompileTable();
    const CommandLine commandLine = readCommandLine(arguments, table);
    if (const std::optional<QByteArray> answer = helpOrVersion(commandLine, table, table.program, version)) {
        print(console, Error::StandardOutput, *answer);
        return 0;
    }
    Run run(console);
    run.program = displayName(program);
    run.strict = given(commandLine, StrictOption);
    if (!commandLine.error.isEmpty()) {
        run.diagnostics.append({Severity::Error, run.program, {}, commandLine.error});
        run.printDiagnostics();
        print(run.console, Error::StandardOutput, usageText(table, program, commandLine.named));
        return 1;
    }

    const GattWords words = gattWords(commandLine);
    const QByteArray &inputName = words.input;
    const QByteArray &outputName = words.output;
    const QByteArray &configName = words.config;
    const QByteArray &headerName = words.header;
    const QString &headerPrefix = words.headerPrefix;
    run.inputName = displayName(inputName);
    if (outputName.isEmpty())
        return run.fileFailure("Open fail:", outputName, QStringLiteral("an empty word names no output file"));

    // A base word that is not one may stand where a word was left out: the
    // positional words after it are then not taken for outputs or inputs.
    const std::optional<int> base = parseBaseAddress(words.base);
    const bool wordsInPlace = base || words.listingByOption;

    // Before anything is written: no output may be an input, another output
    // or a source (the input and the output swapped, a word left out).
    QList<OutputFile> outputs;
    outputs.append(imageOutput(outputName));
    const QByteArray listingName = wordsInPlace ? words.listing : QByteArray();
    if (!listingName.isEmpty())
        outputs.append(listingOutput(listingName, words.listingByOption));
    if (!headerName.isEmpty())
        outputs.append(headerOutput(headerName));
    QList<QByteArray> inputs{inputName};
    if (wordsInPlace) {
        inputs.append(configName);
        for (const QByteArray &blob : words.blobs)
            inputs.append(blob == EmptyBlobWord ? QByteArray() : blob);
    }
    if (const std::optional<OutputRefusal> refusal = refusedOutputs(outputs, inputs)) {
        run.diagnostics.append({Severity::Error, displayName(refusal->word), {}, refusal->detail});
        run.printDiagnostics();
        return 1;
    }

    // Every output is emptied at once, before anything is read: a run that
    // fails or is stopped half-way leaves no stale image, listing or header.
    // An output that cannot be written fails here. From here to the last
    // output written, the run holds the outputs' lock.
    const OutputsHeld held;
    run.outputs = outputs;
    const OutputFile *unwritable = nullptr;
    if (const FileWrite emptied = emptyOutputs(outputs, &unwritable); emptied.failure != FileWrite::None)
        return run.fileFailure("Open fail:", unwritable->word, QStringLiteral("cannot open: ") + emptied.reason);

    if (words.headerGiven && headerName.isEmpty())
        return run.fileFailure("Open fail:", headerName, QStringLiteral("an empty word names no header file"));
    if (!validHeaderPrefix(headerPrefix)) {
        run.diagnostics.append({Severity::Error, run.program, {},
                                QStringLiteral("header prefix '%1' does not begin a C identifier that C leaves free")
                                    .arg(headerPrefix)});
        run.printDiagnostics();
        print(run.console, Error::StandardOutput, QStringLiteral("Invalid header prefix:") + headerPrefix + QLatin1Char('\n'));
        return run.fail();
    }
    if (!base) {
        run.diagnostics.append({Severity::Error, run.program, {},
                                QStringLiteral("base address '%1' is not 1 to 8 hexadecimal digits after an"
                                               " optional 0x")
                                    .arg(displayName(words.base))});
        run.printDiagnostics();
        print(run.console, Error::StandardOutput, QStringLiteral("Invalid base address:") + displayName(words.base) + QLatin1Char('\n'));
        return run.fail();
    }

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
    GattSources sources;
    sources.description = *input;
    sources.inputName = run.inputName;
    sources.configBlock = block;
    sources.budget = !configName.isEmpty();
    sources.configName = displayName(configName);
    sources.databaseTop = databaseTop;
    sources.header = !headerName.isEmpty();
    sources.headerPrefix = headerPrefix;
    // The blobs are read once the description has compiled: a mistake in it
    // is told before a missing blob.
    const std::optional<GattBuild> build = buildDescription(run, sources, [&]() -> std::optional<QList<QByteArray>> {
        QList<QByteArray> blobs;
        for (const QByteArray &name : words.blobs) {
            if (name == EmptyBlobWord) {
                blobs.append(QByteArray());
                continue;
            }
            const std::optional<QByteArray> blob =
                readInput(run, name, isSpecialFile(name) ? MaxBlobSize : MaxBlobFileSize);
            if (!blob)
                return std::nullopt;
            blobs.append(*blob);
        }
        return blobs;
    });
    if (!build)
        return 1;
    // A report that could not be said fails the run like any other failure.
    if (console.lost)
        return run.fail();

    // Each output is replaced whole: a build that reads it, or a second run
    // that writes it, sees the old file, an empty one or a complete one.
    for (const OutputFile &output : std::as_const(run.outputs)) {
        const QByteArray &content = output.role == QLatin1String("listing")  ? build->listing
                                    : output.role == QLatin1String("header") ? build->header
                                                                              : build->output;
        const FileWrite written = writeOutput(output, content);
        if (written.failure != FileWrite::None)
            return writeFailure(run, output.word, written);
    }
    return 0;
}

int compileDescription(const GattSources &sources, bool strict, Console &console, const QList<QByteArray> &blobs,
                       GattBuild &build)
{
    Run run(console);
    run.program = QStringLiteral("gattcompile");
    run.inputName = sources.inputName;
    run.strict = strict;
    std::optional<GattBuild> made = buildDescription(run, sources, [&] { return std::optional(blobs); });
    if (!made)
        return 1;
    build = *made;
    return 0;
}
