#include "error.h"

#include <QDomNode>

Error errorAt(const QDomNode &node, QByteArray text, Error::Stream stream)
{
    Error error;
    error.text = std::move(text);
    error.stream = stream;
    if (!node.isNull()) {
        error.element = node.nodeName();
        error.line = node.lineNumber();
        error.column = node.columnNumber();
    }
    return error;
}
