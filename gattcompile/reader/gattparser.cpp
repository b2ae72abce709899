#include "gattparser.h"

#include "serviceparser.h"

namespace {

// A document that is not well-formed XML, with the reader's line and column.
Error parsingFailed(const XmlLoadError &failed)
{
    const int line = failed.place.line, column = failed.place.column;
    Error error = fatal(QStringLiteral("Parsing failed\nError: %1 (%2:%3)\n").arg(failed.message).arg(line).arg(column));
    error.line = line;
    error.column = column;
    error.detail = diagnosticText(failed);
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
        const Result<UuidRef> ref = model.uuids.uuidRef(uint16Bytes(type));
        if (!ref)
            return ref.error();
    }

    // The document's limits hold as it is read: a hostile file must not take
    // the memory or the time of the build.
    XmlDocument document;
    if (const std::optional<XmlLoadError> failed = loadXmlDocument(content, document))
        return parsingFailed(*failed);

    const XmlElement root = document.documentElement();
    markRead(reading, root);
    for (XmlNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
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

// An id names one thing: the listing gives every id of a characteristic, a
// descriptor or a raw attribute a line of its own, and an include finds the
// first service of its id.
void GATTParser::warnRepeatedIds()
{
    QSet<QByteArray> attributeIds;
    QSet<QString> serviceIds;
    auto checkAttributeId = [&](const QByteArray &id, const ElementPlace &place) {
        if (id.isEmpty())
            return;
        if (attributeIds.contains(id))
            warn(reading, place,
                 QStringLiteral("id '%1' is used again: the listing names both attributes").arg(QString::fromUtf8(id)));
        attributeIds.insert(id);
    };
    for (const Service &service : model.services) {
        if (!service.id.isEmpty()) {
            if (serviceIds.contains(service.id))
                warn(reading, service.place,
                     QStringLiteral("service id '%1' is used again: an include names the first service of the id")
                         .arg(service.id));
            serviceIds.insert(service.id);
        }
        for (const Characteristic &characteristic : service.characteristics) {
            checkAttributeId(characteristic.id, characteristic.place);
            for (const WrittenAttribute &descriptor : characteristic.descriptors)
                checkAttributeId(descriptor.id, descriptor.place);
        }
        for (const WrittenAttribute &attribute : service.rawAttributes)
            checkAttributeId(attribute.id, attribute.place);
    }
}

Result<GattModel> readGattDescription(const QByteArray &content, DocumentReading &reading)
{
    GATTParser parser;
    parser.reading.file = reading.file;
    const Status read = parser.readDocument(content);
    reading.diagnostics += parser.reading.diagnostics;
    if (!read)
        return read.error();
    return std::move(parser.model);
}
