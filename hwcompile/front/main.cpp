// hwcompile [--strict] input -o output [--memory-map fwname], or by position
//
// Compiles a hardware description or a project configuration document into
// the binary block that goes into the module's flash image.
#include "runhwcompile.h"

#include "console.h"
#include "files.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    prepareOutputSignals();
    QCoreApplication app(argc, argv);
    // The words as given: a file's name is used byte for byte.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    Console console;
    console.program = displayName(argv[0]);
    return exitStatus(console, runHwcompile(argv[0], BLECOMPILERS_VERSION, arguments, console));
}
