// hwdump [--json] file, hwdump --help, hwdump --version
//
// Prints a project or hardware configuration block made by hwcompile in
// words, so that a developer can see what went into the device's flash.
#include "hwdumpcommand.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    arguments.removeFirst();
    return runHwdump(QString::fromLocal8Bit(argv[0]), QStringLiteral(BLECOMPILERS_VERSION), arguments);
}
