// gattdump [--base HEX] [--config-length N] [--blobs N] [--check] [--json] file
//
// Shows what an attribute database image made by gattcompile holds, and
// says what is inconsistent in it.
#include "gattdumpcommand.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    arguments.removeFirst();
    return runGattdump(QString::fromLocal8Bit(argv[0]), QStringLiteral(BLECOMPILERS_VERSION), arguments);
}
