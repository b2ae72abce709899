#include "compilegatt.h"

#include "files.h"
#include "loneoption.h"

#include <cstdio>

#include <QCoreApplication>

namespace {

const char helpText[] =
    "Usage: gattcompile [--strict] [--header FILE [--header-prefix WORD]]\n"
    "                   inputfile -o outputfile [--base base-addr]\n"
    "                   [--listing attributefile] [--config configfile]\n"
    "                   [--blob blob]...\n"
    "   or, by position, as older builds take it:\n"
    "       gattcompile [--strict] [--header FILE [--header-prefix WORD]] [--]\n"
    "                   inputfile outputfile [base-addr] [attributefile]\n"
    "                   [configfile] [blobs] ..\n"
    "\n"
    "Compiles a GATT description (XML) into the attribute database image and\n"
    "writes it, followed by the project configuration block, to outputfile.\n"
    "\n"
    "With -o or --output (before any --) the options may stand before or after\n"
    "inputfile, the only positional word, and no named option but --blob may be\n"
    "given twice. Without -o the words are taken by position, as they always\n"
    "were. Both forms give the same result.\n"
    "\n"
    "  --strict       every warning is an error: the run fails once the\n"
    "                 description has been read, leaving the outputs empty\n"
    "  --header FILE  also writes a C header of the handles of every attribute\n"
    "                 with an id, its descriptors and every service with an id\n"
    "  --header-prefix WORD\n"
    "                 begins the header's names with WORD instead of GATT\n"
    "  --             ends the options\n"
    "  inputfile      the GATT description\n"
    "  outputfile     (-o, --output) the image followed by the configuration block\n"
    "  base-addr      (--base) hexadecimal flash address at which the\n"
    "                 configuration block ends, 1 to 8 digits, 0x optional; empty\n"
    "                 or absent: 1f800\n"
    "  attributefile  (--listing) attribute listing to write; an empty word\n"
    "                 writes none\n"
    "  configfile     (--config) project configuration block made by hwcompile\n"
    "                 (32 bytes): prints the RAM and flash budget and stores the\n"
    "                 packet buffer and PS store page counts into the block; an\n"
    "                 empty word means 32 zero bytes and no report\n"
    "  blobs          (--blob, once per blob) files placed in the image in order\n"
    "                 (USB descriptor, USB descriptor, script); the word 0 is an\n"
    "                 empty blob\n"
    "\n"
    "The report and the program's messages go to standard output; diagnostics\n"
    "(FILE:LINE:COLUMN: warning|error: TEXT) to standard error. An output that\n"
    "is an input or another output, or whose file holds an XML document (or, for\n"
    "the listing and the header, bytes that no text has), is refused: the run\n"
    "writes nothing. Exit status 0 on success, 1 on any failure, after which the\n"
    "outputs are left empty.\n"
    "\n"
    "gattcompile --help     prints this text\n"
    "gattcompile --version  prints the version\n";

} // namespace

int main(int argc, char **argv)
{
    int status = 0;
    if (answerLoneOption(argc, argv, "gattcompile", BLECOMPILERS_VERSION, helpText, &status))
        return status;

    prepareOutputSignals();
    QCoreApplication app(argc, argv);
    const int compiled = compileGatt(argc, argv);
    // A closed standard output lost the report or a message: a failure.
    return std::fflush(stdout) != 0 || std::ferror(stdout) ? 1 : compiled;
}
