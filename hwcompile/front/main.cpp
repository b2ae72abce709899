// hwcompile [--strict] [--] input output fwname
//
// Compiles a hardware description or a project configuration document into
// the binary block that goes into the module's flash image.
#include "console.h"
#include "driver.h"

#include "commandline.h"
#include "diagnostics.h"
#include "loneoption.h"

#include <QCoreApplication>

namespace {

const char helpText[] =
    "Usage: hwcompile [--strict] [--] input output [fwname]\n"
    "\n"
    "Compiles one XML document into one binary block; the root element picks\n"
    "the block.\n"
    "\n"
    "  input     a config document (project configuration) or a hardware\n"
    "            document (hardware configuration)\n"
    "  output    the block: 32 bytes for config, 256 bytes for hardware\n"
    "  fwname    the memory map of the firmware core, read for a config\n"
    "            document (the xdata segment's size); not used for hardware\n"
    "  --strict  every warning is an error: the run fails once the whole\n"
    "            document has been read, and leaves the output empty\n"
    "  --        ends the options\n"
    "\n"
    "Reports and invalid config values go to standard output, other errors to\n"
    "standard error. Diagnostics go to standard error, one line each, as\n"
    "\"FILE:LINE:COLUMN: SEVERITY: TEXT\" (an element's start tag) or\n"
    "\"FILE: SEVERITY: TEXT\" (a whole file or the command line). Warnings\n"
    "name what hwcompile does not read, or reads otherwise than it looks;\n"
    "they change nothing else. Exit status 0 on success, 1 on any failure,\n"
    "after which the output file is left empty.\n"
    "\n"
    "hwcompile --help     prints this text\n"
    "hwcompile --version  prints the version\n";

} // namespace

int main(int argc, char **argv)
{
    int status = 0;
    if (answerLoneOption(argc, argv, "hwcompile", BLECOMPILERS_VERSION, helpText, &status))
        return status;

    QCoreApplication app(argc, argv);
    const QString program = QString::fromLocal8Bit(argv[0]);
    const CommandLine line = readCommandLine(argc, argv, {QStringLiteral("--strict")});
    const bool strict = line.flags.contains(QLatin1String("--strict"));
    if (line.words.size() < 2) {
        Diagnostic usage;
        usage.severity = Severity::Error;
        usage.file = program;
        usage.text = QStringLiteral("an input and an output file name are needed");
        print(Error::StandardError, diagnosticLine(usage));
        printUsage(program);
        return 1;
    }
    // Every failure comes back here as a value: the one place that prints
    // the diagnostics and the error and decides the exit status.
    const DocumentRun run = compileDocument(program, line.words, line.wordBytes, strict);
    print(Error::StandardError, diagnosticLines(run.diagnostics, run.contents, strict));
    if (!run.status) {
        print(run.status.error().stream, run.status.error().text);
        return 1;
    }
    return run.refused ? 1 : 0;
}
