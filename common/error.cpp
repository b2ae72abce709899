/*
 * Builds Error values from a text and a copied name and position; the node form of errorAt goes
 * through elementPlace to the place form.
 */
#include "error.h"

#include "xmldocument.h"

ElementPlace elementPlace(const XmlNode &node)
{
    if (node.isNull())
        return {};
    const XmlPlace place = node.place();
    return {node.nodeName(), place.line, place.column};
}

Error errorAt(const XmlNode &node, QByteArray text, Error::Stream stream)
{
    return errorAt(elementPlace(node), std::move(text), stream);
}

Error errorAt(const ElementPlace &place, QByteArray text, Error::Stream stream)
{
    Error error;
    error.text = std::move(text);
    error.stream = stream;
    error.element = place.element;
    error.line = place.line;
    error.column = place.column;
    return error;
}

Error fileError(QByteArray text)
{
    Error error;
    error.text = std::move(text);
    // Must be set here, since the member defaults to StandardOutput; element, line and column stay
    // empty and 0.
    error.stream = Error::StandardError;
    return error;
}
