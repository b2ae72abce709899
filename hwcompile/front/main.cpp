// hwcompile input output fwname
//
// Compiles a hardware description or a project configuration document into
// the binary block that goes into the module's flash image.
#include "console.h"
#include "driver.h"

#include "loneoption.h"

#include <QCoreApplication>

namespace {

const char helpText[] =
    "Usage: hwcompile input output [fwname]\n"
    "\n"
    "Compiles one XML document into one binary block; the root element picks\n"
    "the block.\n"
    "\n"
    "  input    a config document (project configuration) or a hardware\n"
    "           document (hardware configuration)\n"
    "  output   the block: 32 bytes for config, 256 bytes for hardware\n"
    "  fwname   the memory map of the firmware core, read for a config\n"
    "           document (the xdata segment's size); not used for hardware\n"
    "\n"
    "Reports and invalid config values go to standard output, other errors to\n"
    "standard error. Exit status 0 on success, 1 on any failure, after which\n"
    "the output file is left empty.\n"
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
    if (argc < 3) {
        printUsage(QString::fromLocal8Bit(argv[0]));
        return 1;
    }
    // Every failure comes back here as a value: the one place that prints
    // the error and decides the exit status.
    const Status compiled = compileDocument(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                                            argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
    if (!compiled) {
        print(compiled.error().stream, compiled.error().text);
        return 1;
    }
    return 0;
}
