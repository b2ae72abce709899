// The `service` element: an ordinary service with its includes and
// characteristics.
#include "serviceparser.h"

#include "gattparser.h"

namespace {

// The advertising mask has 32 bits and the image allows only the first 8.
// A primary service numbered past the mask's top bit takes the top bit, so
// that the image step still refuses the mask instead of losing the service.
constexpr int LastAdvertiseBit = 31;

quint32 advertiseBit(int primaryNumber)
{
    return quint32(1) << qMin(primaryNumber, LastAdvertiseBit);
}

QVector<QString> includeIds(const QDomElement &service)
{
    QVector<QString> ids;
    const QDomNodeList includes = service.elementsByTagName(QStringLiteral("include"));
    for (int i = 0; i < includes.size(); ++i)
        ids.append(includes.item(i).toElement().attribute(QStringLiteral("id")));
    return ids;
}

} // namespace

Status GenericServiceParser::parse(const QDomElement &element)
{
    GattModel &model = owner->model;
    model.services.push_back(std::make_unique<Service>());
    Service &service = *model.services.back();
    service.element = element;

    const Result<UuidRef> uuid = parseUuid(element);
    if (!uuid)
        return uuid.error();
    service.uuid = *uuid;
    service.id = element.attribute(QStringLiteral("id"));
    service.secondary = element.attribute(QStringLiteral("type"), QStringLiteral("primary"))
                        == QLatin1String("secondary");
    if (!service.secondary) {
        if (booleanAttribute(element, QStringLiteral("advertise")))
            model.advertiseMask |= advertiseBit(owner->primaryCount);
        ++owner->primaryCount;
    }

    service.includes = includeIds(element);

    const QDomNodeList characteristics = element.elementsByTagName(QStringLiteral("characteristic"));
    for (int i = 0; i < characteristics.size(); ++i) {
        const QDomElement source = characteristics.item(i).toElement();
        service.characteristics.push_back(std::make_unique<Characteristic>());
        Characteristic &characteristic = *service.characteristics.back();
        characteristic.element = source;

        const Result<UuidRef> characteristicUuid = parseUuid(source);
        if (!characteristicUuid)
            return characteristicUuid.error();
        characteristic.uuid = *characteristicUuid;
        characteristic.id = source.attribute(QStringLiteral("id")).toUtf8();

        // A characteristic without properties ends the service: the ones
        // after it are not read.
        const QDomElement properties = firstDescendant(source, QStringLiteral("properties"));
        if (properties.isNull())
            return {};
        parseProperties(properties, characteristic.properties, characteristic.permissions);

        const QDomElement descriptionElement = firstDescendant(source, QStringLiteral("description"));
        const QByteArray description = descriptionElement.text().toUtf8();
        if (description.size() > MaxValueLength)
            return fatal(QStringLiteral("Too long characteristic description %1>%2 in uuid:%3")
                             .arg(description.size())
                             .arg(MaxValueLength)
                             .arg(source.attribute(QStringLiteral("uuid"))),
                         descriptionElement);
        characteristic.description = description;

        const Status value = parseValue(firstDescendant(source, QStringLiteral("value")), characteristic);
        if (!value)
            return value;
    }
    return {};
}
