// Documents for the readers' tests, read by the compilers' own loader.
#pragma once

#include "xmldocument.h"

#include <QByteArray>
#include <QString>

// Reads the content into the document; false when the loader refuses it,
// with its message.
inline bool setContent(XmlDocument &document, const QByteArray &content, QString *message = nullptr)
{
    const std::optional<XmlLoadError> error = loadXmlDocument(content, document);
    if (error && message)
        *message = error->message;
    return !error;
}

inline bool setContent(XmlDocument &document, const QString &content, QString *message = nullptr)
{
    return setContent(document, content.toUtf8(), message);
}
