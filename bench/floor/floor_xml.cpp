// The floor with the XML module loaded and one empty document parsed: the
// part of a compiler's start-up that comes from its libraries alone.
#include <QCoreApplication>
#include <QDomDocument>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDomDocument document;
    return document.setContent(QByteArrayLiteral("<empty/>")) ? 0 : 1;
}
