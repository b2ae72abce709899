// gattdump [--base HEX] [--config-length N] [--blobs N] [--check] [--json] file
//
// Shows what an attribute database image made by gattcompile holds, and
// says what is inconsistent in it.
#include "gattdumpcommand.h"

#include "files.h"

int main(int argc, char **argv)
{
    // The words as given: a file's name is used byte for byte.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    return runGattdump(displayName(argv[0]), QStringLiteral(BLECOMPILERS_VERSION), arguments);
}
