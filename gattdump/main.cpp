// gattdump [--base HEX] [--config-length N] [--blobs N] [--check] [--json] file
// gattdump [--base HEX] [--config-length N] [--blobs N] [--json] --diff old new
//
// Shows what an attribute database image made by gattcompile holds, and
// says what is inconsistent in it; or what changed between two of them.
#include "gattdumpcommand.h"

#include "files.h"

int main(int argc, char **argv)
{
    // The words as given: a file's name is used byte for byte.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    prepareOutputSignals();
    Console console;
    console.program = displayName(argv[0]);
    return exitStatus(console, runGattdump(displayName(argv[0]), QStringLiteral(BLECOMPILERS_VERSION), arguments, console));
}
