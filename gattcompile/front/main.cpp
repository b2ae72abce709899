#include "compilegatt.h"
#include "output.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Output output;
    return compileGatt(output, argc, argv);
}
