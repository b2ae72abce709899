#include "error.h"

#include "xmldocument.h"

Error errorAt(const XmlNode &node, QByteArray text, Error::Stream stream)
{
    Error error;
    error.text = std::move(text);
    error.stream = stream;
    if (!node.isNull()) {
        error.element = node.nodeName();
        error.line = node.place().line;
        error.column = node.place().column;
    }
    return error;
}

Error fileError(QByteArray text)
{
    Error error;
    error.text = std::move(text);
    error.stream = Error::StandardError;
    return error;
}
