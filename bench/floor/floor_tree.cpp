// The floor that also loads a document the way both compilers do (the
// shared loader: the XML stream reader, the document limits enforced as it
// reads, and the light element tree with places), and then exits: for
// reference, the share of a compiler's run that loading its input costs.
#include "xmldocument.h"

#include <QCoreApplication>
#include <QFile>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    XmlDocument document;
    return loadXmlDocument(file.readAll(), document) ? 1 : 0;
}
