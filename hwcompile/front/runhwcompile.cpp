// hwcompile's command line: the words by position or by name, the help, and
// what a run says, in order.
#include "runhwcompile.h"

#include "commandline.h"
#include "diagnostics.h"
#include "driver.h"
#include "loneoption.h"

namespace {

const char helpText[] =
    "Usage: hwcompile [--strict] input -o output [--memory-map fwname]\n"
    "   or, by position, as older builds take it:\n"
    "       hwcompile [--strict] [--] input output [fwname]\n"
    "\n"
    "Compiles one XML document into one binary block; the root element picks\n"
    "the block.\n"
    "\n"
    "With -o or --output (before any --) the options may stand before or after\n"
    "input, the only positional word, and none may be given twice. Without -o\n"
    "the words are taken by position, as they always were. Both forms give the\n"
    "same result.\n"
    "\n"
    "  input     a config document (project configuration) or a hardware\n"
    "            document (hardware configuration)\n"
    "  output    (-o, --output) the block: 32 bytes for config, 256 bytes for\n"
    "            hardware\n"
    "  fwname    (--memory-map) the memory map of the firmware core, read for a\n"
    "            config document (the xdata segment's size); not used for\n"
    "            hardware\n"
    "  --strict  every warning is an error: the run fails once the whole\n"
    "            document has been read, and leaves the output empty\n"
    "  --        ends the options\n"
    "\n"
    "Reports and invalid config values go to standard output, other errors to\n"
    "standard error. Diagnostics go to standard error, one line each, as\n"
    "\"FILE:LINE:COLUMN: SEVERITY: TEXT\" (an element's start tag) or\n"
    "\"FILE: SEVERITY: TEXT\" (a whole file or the command line). Warnings\n"
    "name what hwcompile does not read, or reads otherwise than it looks;\n"
    "they change nothing else. An output that is the input or the memory map,\n"
    "or whose file holds an XML document, is refused: the run writes nothing.\n"
    "Exit status 0 on success, 1 on any failure, after which the output file is\n"
    "left empty.\n"
    "\n"
    "hwcompile --help     prints this text\n"
    "hwcompile --version  prints the version\n";

} // namespace

int runHwcompile(const QByteArray &programName, const char *version, const QList<QByteArray> &arguments,
                 Console &console)
{
    if (answerLoneOption(arguments, "hwcompile", version, helpText, console))
        return 0;
    const QString program = QString::fromLocal8Bit(programName);
    const QString strictOption = QStringLiteral("--strict");
    const QString outputOption = QStringLiteral("--output");
    const QString memoryMapOption = QStringLiteral("--memory-map");
    const bool named = isNamedForm(arguments);
    CommandLine line = named ? readNamedCommandLine(arguments,
                                                    {{strictOption},
                                                     {outputOption, memoryMapOption},
                                                     {},
                                                     {{QStringLiteral("-o"), outputOption}}})
                             : readCommandLine(arguments, {strictOption});
    const bool strict = line.flags.contains(strictOption);
    QString mistake = line.error;
    if (mistake.isEmpty() && named && (line.words.isEmpty() || !line.values.contains(outputOption)))
        mistake = line.words.isEmpty() ? QStringLiteral("an input file name is needed")
                                       : QStringLiteral("an output file name is needed after -o");
    if (mistake.isEmpty() && !named && line.words.size() < 2)
        mistake = QStringLiteral("an input and an output file name are needed");
    if (!mistake.isEmpty()) {
        Diagnostic usage;
        usage.severity = Severity::Error;
        usage.file = program;
        usage.text = mistake;
        print(console, Error::StandardError, diagnosticLine(usage));
        printUsage(console, program, named);
        return 1;
    }
    // The named form stands for the positional words it names.
    if (named) {
        line.words.append(line.values.value(outputOption));
        line.wordBytes.append(line.valueBytes.value(outputOption));
        if (line.values.contains(memoryMapOption)) {
            line.words.append(line.values.value(memoryMapOption));
            line.wordBytes.append(line.valueBytes.value(memoryMapOption));
        }
    }
    // Every failure comes back here as a value: the one place that prints
    // the diagnostics and the error and decides the exit status.
    const DocumentRun run = compileDocument(program, line.words, line.wordBytes, strict);
    // What the handlers said comes out first, in their order.
    for (const ConsoleLine &said : run.said)
        print(console, said.stream, said.text);
    print(console, Error::StandardError, diagnosticLines(run.diagnostics, strict));
    if (!run.status) {
        print(console, run.status.error().stream, run.status.error().text);
        return 1;
    }
    return run.refused ? 1 : 0;
}
