// The floor that also reads a document into a DOM, as both compilers must
// (from the file, namespace processing off), and then exits: for reference,
// the share of a compiler's run that the DOM alone costs.
#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    QDomDocument document;
    return document.setContent(&file, false) ? 0 : 1;
}
