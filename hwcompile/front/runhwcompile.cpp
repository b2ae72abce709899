// hwcompile's command line: the words by position or by name, the help, and
// what a run says, in order.
#include "runhwcompile.h"

#include "commandline.h"
#include "diagnostics.h"
#include "driver.h"
#include "files.h"

namespace {

// hwcompile's command line: the options of both forms, the positional words
// of the older one, and the help.
const CommandTable &hwcompileTable()
{
    static const CommandTable table = [] {
        CommandTable t;
        t.program = "hwcompile";
        t.rows = {
            {{}, OptionValue::None, OptionPlace::Anywhere, "input",
             {"a config document (project configuration) or a hardware",
              "document (hardware configuration)"}},
            {{"--output", "-o"}, OptionValue::Once, OptionPlace::NamedForm, "output",
             {"(-o, --output) the block: 32 bytes for config, 256 bytes for", "hardware"}, nullptr,
             "an output file name is needed after -o"},
            {{"--memory-map"}, OptionValue::Once, OptionPlace::NamedForm, "fwname",
             {"(--memory-map) the memory map of the firmware core, read for a",
              "config document (the xdata segment's size); not used for", "hardware"}},
            {{"--strict"}, OptionValue::None, OptionPlace::Anywhere, "--strict",
             {"every warning is an error: the run fails once the whole",
              "document has been read, and leaves the output empty"}},
            {{}, OptionValue::None, OptionPlace::Anywhere, "--", {"ends the options"}},
        };
        addCompilerForms(t, "an input and an output file name are needed", "an input file name is needed");
        t.synopsis = {
            "Usage: hwcompile [--strict] input -o output [--memory-map fwname]",
            "   or, by position, as older builds take it:",
            "       hwcompile [--strict] [--] input output [fwname]",
        };
        t.description =
            "\n"
            "Compiles one XML document into one binary block; the root element picks\n"
            "the block.\n"
            "\n"
            "With -o or --output (before any --) the options may stand before or after\n"
            "input, the only positional word, and none may be given twice. Without -o\n"
            "the words are taken by position, as they always were, and --memory-map is\n"
            "refused: it needs -o. Both forms give the same result. A long option's\n"
            "value may also follow '=' (--output=out.bin); -o takes it in the next word\n"
            "only.\n"
            "\n";
        t.column = 12;
        t.epilogue =
            "\n"
            "Reports and invalid config values go to standard output, other errors to\n"
            "standard error. Diagnostics go to standard error, one line each, as\n"
            "\"FILE:LINE:COLUMN: SEVERITY: TEXT\" (an element's start tag) or\n"
            "\"FILE: SEVERITY: TEXT\" (a whole file or the command line). Warnings\n"
            "name what hwcompile does not read, or reads otherwise than it looks;\n"
            "they change nothing else. An output that is the input or the memory map,\n"
            "or whose file is not a block that hwcompile writes, is refused: the run\n"
            "writes nothing. Exit status 0 on success, 1 on any failure, after which the\n"
            "output file is left empty.\n"
            "\n"
            "hwcompile --help     prints this text\n"
            "hwcompile --version  prints the version\n";
        t.usage = "usage: %1 input output fwname";
        t.namedUsage = "usage: %1 input -o output [--memory-map fwname]";
        return t;
    }();
    return table;
}

// Every failure comes back here as a value: the one place that prints the
// diagnostics and the error and decides the exit status.
int reportedRun(const DocumentRun &run, bool strict, Console &console)
{
    // What the handlers said comes out first, in their order.
    for (const ConsoleLine &said : run.said)
        print(console, said.stream, said.text);
    print(console, Error::StandardError, diagnosticLines(run.diagnostics, strict));
    if (!run.status) {
        print(console, run.status.error().stream, run.status.error().text);
        return 1;
    }
    // What the run said could not be: the block written is taken back.
    if (console.lost) {
        emptyOutputs(run.outputs);
        return 1;
    }
    return run.refused ? 1 : 0;
}

const QByteArray OutputOption = "--output";
const QByteArray MemoryMapOption = "--memory-map";

} // namespace

int runHwcompile(const QByteArray &programName, const char *version, const QList<QByteArray> &arguments,
                 Console &console)
{
    const CommandTable &table = hwcompileTable();
    const CommandLine line = readCommandLine(arguments, table);
    if (const std::optional<QByteArray> answer = helpOrVersion(line, table, table.program, version)) {
        print(console, Error::StandardOutput, *answer);
        return 0;
    }
    const QString program = displayName(programName);
    const bool strict = given(line, "--strict");
    if (!line.error.isEmpty()) {
        Diagnostic usage;
        usage.severity = Severity::Error;
        usage.file = program;
        usage.text = line.error;
        print(console, Error::StandardError, diagnosticLine(usage));
        print(console, Error::StandardOutput, usageText(table, programName, line.named));
        return 1;
    }
    // The named form stands for the positional words it names.
    QList<QByteArray> wordBytes = line.words;
    if (line.named) {
        wordBytes.append(optionValue(line, OutputOption));
        if (given(line, MemoryMapOption))
            wordBytes.append(optionValue(line, MemoryMapOption));
    }
    QStringList words;
    for (const QByteArray &word : std::as_const(wordBytes))
        words.append(displayName(word));
    // The output stays locked until all is said: a lost report takes the
    // block back before another run may write it.
    const OutputsHeld held;
    return reportedRun(compileDocument(program, words, wordBytes, strict), strict, console);
}

int compileInMemory(const QByteArray &programName, const HwSources &sources, bool strict, Console &console,
                    QByteArray &block)
{
    return reportedRun(compileSources(displayName(programName), sources, strict, block), strict, console);
}
