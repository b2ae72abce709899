// The floor of the benchmark: what it costs to start a Qt console program,
// create the application object and exit.
#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return 0;
}
