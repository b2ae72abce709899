#include "compilegatt.h"

#include "loneoption.h"

#include <QCoreApplication>

namespace {

const char helpText[] =
    "Usage: gattcompile [--strict] [--header FILE [--header-prefix WORD]] [--]\n"
    "                   inputfile outputfile [base-addr] [attributefile] [configfile] [blobs] ..\n"
    "\n"
    "Compiles a GATT description (XML) into the attribute database image and\n"
    "writes it, followed by the project configuration block, to outputfile.\n"
    "\n"
    "  --strict       every warning is an error: the run fails once the\n"
    "                 description has been read, leaving the output empty\n"
    "  --header FILE  also writes a C header of the handles of every attribute\n"
    "                 with an id, its descriptors and every service with an id\n"
    "  --header-prefix WORD\n"
    "                 begins the header's names with WORD instead of GATT\n"
    "  --             ends the options\n"
    "  inputfile      the GATT description\n"
    "  outputfile     the image followed by the configuration block\n"
    "  base-addr      hexadecimal flash address at which the configuration block\n"
    "                 ends, 1 to 8 digits, 0x optional; empty or absent: 1f800\n"
    "  attributefile  attribute listing to write; an empty word writes none\n"
    "  configfile     project configuration block made by hwcompile (32 bytes):\n"
    "                 prints the RAM and flash budget and stores the packet\n"
    "                 buffer and PS store page counts into the block; an empty\n"
    "                 word means 32 zero bytes and no report\n"
    "  blobs          files placed in the image in order (USB descriptor, USB\n"
    "                 descriptor, script); the word 0 is an empty blob\n"
    "\n"
    "The report and the program's messages go to standard output; diagnostics\n"
    "(FILE:LINE:COLUMN: warning|error: TEXT) to standard error. Exit status 0\n"
    "on success, 1 on any failure, after which the outputs are left empty.\n"
    "\n"
    "gattcompile --help     prints this text\n"
    "gattcompile --version  prints the version\n";

} // namespace

int main(int argc, char **argv)
{
    int status = 0;
    if (answerLoneOption(argc, argv, "gattcompile", BLECOMPILERS_VERSION, helpText, &status))
        return status;

    QCoreApplication app(argc, argv);
    return compileGatt(argc, argv);
}
