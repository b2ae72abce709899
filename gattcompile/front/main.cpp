#include "compilegatt.h"

#include "loneoption.h"

#include <QCoreApplication>

namespace {

const char helpText[] =
    "Usage: gattcompile inputfile outputfile [base-addr] [attributefile] [configfile] [blobs] ..\n"
    "\n"
    "Compiles a GATT description (XML) into the attribute database image and\n"
    "writes it, followed by the project configuration block, to outputfile.\n"
    "\n"
    "  inputfile      the GATT description\n"
    "  outputfile     the image followed by the configuration block\n"
    "  base-addr      hexadecimal flash address at which the configuration block\n"
    "                 ends, 0x optional; default 1f800\n"
    "  attributefile  attribute listing to write; an empty word writes none\n"
    "  configfile     project configuration block made by hwcompile: prints the\n"
    "                 RAM and flash budget and stores the packet buffer and PS\n"
    "                 store page counts into the block; an empty word means 32\n"
    "                 zero bytes and no report\n"
    "  blobs          files placed in the image in order (USB descriptor, USB\n"
    "                 descriptor, script); the word 0 is an empty blob\n"
    "\n"
    "Everything is printed on standard output. Exit status 0 on success, 1 on\n"
    "any failure, after which the output file is left empty.\n"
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
