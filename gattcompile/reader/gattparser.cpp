#include "gattparser.h"

#include "serviceparser.h"
#include "xmllimits.h"

#include <QBuffer>

namespace {

// A document that is not well-formed XML, with the reader's line and column.
Error parsingFailed(const QString &message, int line, int column)
{
    Error error = fatal(QStringLiteral("Parsing failed\nError: %1 (%2:%3)\n").arg(message).arg(line).arg(column));
    error.line = line;
    error.column = column;
    error.exactPlace = true;
    error.detail = message;
    return error;
}

} // namespace

GATTParser::GATTParser()
{
    parsers[QStringLiteral("service")] = std::make_unique<GenericServiceParser>(this);
    parsers[QStringLiteral("gap")] = std::make_unique<GAPServiceParser>(this);
    parsers[QStringLiteral("tx_power")] = std::make_unique<TXPowerServiceParser>(this);
    parsers[QStringLiteral("raw")] = std::make_unique<RAWServiceParser>(this);
}

GATTParser::~GATTParser() = default;

Status GATTParser::readDocument(const QByteArray &content)
{
    // The declaration types get the references 0, 1 and 2.
    for (GattType type : {PrimaryServiceType, SecondaryServiceType, CharacteristicType}) {
        const Result<UuidRef> ref = model.uuidRef(uint16Bytes(type));
        if (!ref)
            return ref.error();
    }

    // The document's size and depth are checked before the DOM is built:
    // a hostile file must not take the memory or the time of the build.
    const XmlLimitError limit = checkXmlLimits(content);
    if (!limit.message.isEmpty())
        return parsingFailed(limit.message, limit.line, limit.column);

    QString message;
    int line = 0;
    int column = 0;
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    if (!document.setContent(&buffer, false, &message, &line, &column))
        return parsingFailed(message, line, column);

    const QDomElement root = document.documentElement();
    markRead(reading, root);
    const QDomNodeList children = root.childNodes();
    for (int i = 0; i < children.size(); ++i) {
        const QDomNode node = children.at(i);
        if (!node.isElement())
            continue;
        const auto parser = parsers.find(node.nodeName());
        if (parser == parsers.end()) {
            Error error = fatal(QStringLiteral("Unknown element found when parsing GATT %1").arg(node.nodeName()), node);
            error.detail = QStringLiteral("element <%1> is not one of service, gap, tx_power, raw").arg(node.nodeName());
            return error;
        }
        markRead(reading, node.toElement());
        const Status parsed = parser->second->parse(node.toElement());
        if (!parsed)
            return parsed;
    }
    warnRepeatedIds();
    warnUnread(reading, root);
    return {};
}

// An id names one thing: the listing gives every characteristic's id a line
// of its own, and an include finds the first service of its id.
void GATTParser::warnRepeatedIds()
{
    QSet<QByteArray> characteristicIds;
    QSet<QString> serviceIds;
    for (const auto &service : model.services) {
        if (!service->id.isEmpty()) {
            if (serviceIds.contains(service->id))
                warn(reading, service->element,
                     QStringLiteral("service id '%1' is used again: an include names the first service of the id")
                         .arg(service->id));
            serviceIds.insert(service->id);
        }
        for (const auto &characteristic : service->characteristics) {
            const QByteArray &id = characteristic->id;
            if (id.isEmpty())
                continue;
            if (characteristicIds.contains(id))
                warn(reading, characteristic->element,
                     QStringLiteral("id '%1' is used again: the listing names both attributes")
                         .arg(QString::fromUtf8(id)));
            characteristicIds.insert(id);
        }
    }
}
