// hwcompile input output fwname
//
// Compiles a hardware description or a project configuration document into
// the binary block that goes into the module's flash image.
#include "driver.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        printUsage(QString::fromLocal8Bit(argv[0]));
        return 1;
    }
    compileDocument(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                    argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
    return 0;
}
