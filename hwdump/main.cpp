// hwdump [--json] file, hwdump --help, hwdump --version
//
// Prints a project or hardware configuration block made by hwcompile in
// words, so that a developer can see what went into the device's flash.
#include "hwdumpcommand.h"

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
    return exitStatus(console, runHwdump(displayName(argv[0]), QStringLiteral(BLECOMPILERS_VERSION), arguments, console));
}
