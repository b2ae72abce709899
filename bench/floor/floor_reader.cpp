// The floor that also reads a document with Qt's XML stream reader, token by
// token, keeping nothing, and then exits: for reference, the share of a
// compiler's run that the XML parser alone costs, below which no reader of
// the document can go.
#include <QCoreApplication>
#include <QFile>
#include <QXmlStreamReader>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    QXmlStreamReader reader(file.readAll());
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd())
        reader.readNext();
    return reader.hasError() ? 1 : 0;
}
