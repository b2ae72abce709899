// gattcompile [options] inputfile -o outputfile [...], or by position
//
// Compiles a GATT description into the attribute database image.
#include "compilegatt.h"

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
    return exitStatus(console, runGattcompile(argv[0], BLECOMPILERS_VERSION, arguments, console));
}
