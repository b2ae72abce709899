// The `service` element: an ordinary service with its includes and
// characteristics.
#include "serviceparser.h"

#include "bytes.h"
#include "databasehash.h"
#include "gattparser.h"
#include "reading.h"

namespace {

// The advertising mask has 32 bits and the image allows only the first 8.
// A primary service numbered past the mask's top bit takes the top bit, so
// that the image step still refuses the mask instead of losing the service.
constexpr int LastAdvertiseBit = 31;

quint32 advertiseBit(int primaryNumber)
{
    return quint32(1) << qMin(primaryNumber, LastAdvertiseBit);
}

// The highest bit of the eight the image's advertising mask holds.
constexpr quint32 MaxAdvertisedBit = 0x80;

// The Service Changed characteristic: how a server tells a bonded client
// that its database changed, by indication only.
constexpr quint16 ServiceChangedUuid = 0x2A05;

const quint8 ReachingProperties = BroadcastProperty | ReadProperty | WriteNoResponseProperty | WriteProperty
                                  | NotifyProperty | IndicateProperty;

// What compiles but leaves a characteristic that no client can use as meant:
// properties that reach nothing, a value with no room in RAM, Service Changed
// that cannot indicate.
void warnUnreachable(DocumentReading &reading, const XmlElement &source, const XmlElement &properties,
                     const XmlElement &value, const Characteristic &characteristic, const GattModel &model)
{
    if (!(characteristic.properties & ReachingProperties))
        warn(reading, properties,
             QStringLiteral("%1 has none of read, write, write_no_response, notify, indicate, broadcast: no client"
                            " can ever reach the characteristic's value")
                 .arg(tag(properties)));
    // Notify, indicate and broadcast send a value the application keeps in
    // RAM: without a <value> it has no byte there.
    if (value.isNull() && characteristic.valueKind == Characteristic::DynamicValue
        && (characteristic.properties & (NotifyProperty | IndicateProperty | BroadcastProperty)))
        warn(reading, source,
             QStringLiteral("<characteristic> with notify, indicate or broadcast but without <value>: its value gets"
                            " 0 bytes of RAM, so nothing the application sets can be stored or sent; give it"
                            " <value length=\"N\"/>"));
    if (model.uuids.uuid16Table.value(characteristic.uuid & ~Uuid128Flag) == uint16Bytes(ServiceChangedUuid)
        && !(characteristic.uuid & Uuid128Flag) && !(characteristic.properties & IndicateProperty))
        warn(reading, source,
             QStringLiteral("Service Changed (2A05) without indicate: it can never tell a bonded client that the"
                            " database changed; set indicate=\"true\" in its <properties>"));
}

void readIncludes(DocumentReading &reading, const XmlElement &element, Service &service)
{
    const QVector<XmlElement> includes = element.elementsByTagName(QStringLiteral("include"));
    for (int i = 0; i < includes.size(); ++i) {
        const XmlElement include = includes.at(i);
        markRead(reading, include);
        service.includes.append({readId(reading, include, QStringLiteral("include id"),
                                        QStringLiteral("it names only a service whose id is written the same way")),
                                 elementPlace(include)});
    }
}

// The UUID of a characteristic as written, for naming it in a diagnostic.
QString characteristicLabel(const XmlElement &characteristic)
{
    const QString id = characteristic.attribute(QStringLiteral("id"));
    return id.isEmpty() ? QStringLiteral("uuid %1").arg(characteristic.attribute(QStringLiteral("uuid"))) : id;
}

// A characteristic without properties ends its service's reading: the
// developer hears which characteristics are left out.
void warnUnreadCharacteristics(DocumentReading &reading, const XmlElement &bare, const QVector<XmlElement> &all, int from)
{
    QStringList left;
    for (int i = from; i < all.size(); ++i)
        left.append(characteristicLabel(all.at(i)));
    warn(reading, bare,
         left.isEmpty()
             ? QStringLiteral("<characteristic> without <properties>: it gets no properties and no value")
             : QStringLiteral("<characteristic> without <properties> ends its service: the characteristics after it"
                              " are not read: %1")
                   .arg(left.join(QStringLiteral(", "))));
}

// The types that gattcompile writes around a characteristic, and what in
// the description makes it write each.
const struct {
    quint16 type;
    const char *what;
    const char *how;
} GeneratedDescriptors[] = {
    {UserDescriptionType, "user description", "give the characteristic a <description>"},
    {ClientConfigurationType, "client configuration", "give the characteristic notify or indicate in <properties>"},
    {ServerConfigurationType, "server configuration", "give the characteristic broadcast in <properties>"},
};

// Why an attribute of this type cannot be a descriptor that the description
// writes: gattcompile writes it itself, or it is a declaration, which would
// end the characteristic. Empty when it can.
QString refusedDescriptorType(quint16 type)
{
    for (const auto &generated : GeneratedDescriptors) {
        if (type == generated.type)
            return QStringLiteral("is the %1 that gattcompile writes: %2")
                .arg(QLatin1String(generated.what), QLatin1String(generated.how));
    }
    if (type == PrimaryServiceType || type == SecondaryServiceType || type == IncludeType || type == CharacteristicType)
        return QStringLiteral("is a declaration, not a descriptor");
    return {};
}

// The Database Hash characteristic's value is the database's hash only
// where gattcompile computes it: any other makes a client that cached the
// database take it for another, and gattdump --check calls it stale.
void warnUnhashed(DocumentReading &reading, const XmlElement &source, const Characteristic &c, const GattModel &model)
{
    if (!c.databaseHash && model.uuids.uuidBytes(c.uuid) == littleEndian16(DatabaseHashUuid))
        warn(reading, source,
             QStringLiteral("the Database Hash characteristic (2B2A) does not take <value type=\"database_hash\"/>:"
                            " its value is not the database's hash"));
}

// A characteristic whose type is a declaration's compiles as written, but
// a client walking the database takes its value attribute for that
// declaration (and gattdump --check judges its bytes as one).
void warnDeclarationType(DocumentReading &reading, const XmlElement &source, const Characteristic &c,
                         const GattModel &model)
{
    const QByteArray type = model.uuids.uuidBytes(c.uuid);
    if (type.size() != 2)
        return;
    const struct {
        quint16 type;
        const char *declaration;
    } declarations[] = {
        {PrimaryServiceType, "a primary service declaration"},
        {SecondaryServiceType, "a secondary service declaration"},
        {IncludeType, "an include declaration"},
        {CharacteristicType, "a characteristic declaration"},
    };
    for (const auto &declaration : declarations) {
        if (littleEndian16At(type, 0) == declaration.type)
            warn(reading, source,
                 QStringLiteral("<characteristic> of type %1 has the type of %2: a client takes its value attribute "
                                "for one")
                     .arg(declaration.type, 4, 16, QLatin1Char('0'))
                     .arg(QLatin1String(declaration.declaration)));
    }
}

} // namespace

// The descriptor children of a characteristic, in document order, each
// read as a raw attribute is.
Status GenericServiceParser::parseDescriptors(const XmlElement &source, Characteristic &characteristic)
{
    const GattModel &model = owner->model;
    for (XmlElement child = source.firstChildElement(QStringLiteral("descriptor")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("descriptor"))) {
        markRead(owner->reading, child);
        const Result<WrittenAttribute> descriptor = parseLiteralAttribute(child);
        if (!descriptor)
            return descriptor.error();
        const QByteArray type = model.uuids.uuidBytes(descriptor->type);
        const QString refused = type.size() == 2 ? refusedDescriptorType(quint16(littleEndian16At(type, 0))) : QString();
        if (!refused.isEmpty()) {
            const QString message = QStringLiteral("Descriptor %1 of characteristic %2 %3")
                                        .arg(QString::fromLatin1(reversedBytes(type).toHex().toUpper()),
                                             characteristicName(characteristic, model), refused);
            // The id may hold a line end: the diagnostic says all of it.
            Error error = fatal(message, child);
            error.detail = message;
            return error;
        }
        characteristic.descriptors.append(*descriptor);
    }
    return {};
}

Status GenericServiceParser::parse(const XmlElement &element)
{
    GattModel &model = owner->model;
    DocumentReading &reading = owner->reading;
    model.services.emplace_back();
    Service &service = model.services.back();
    service.place = elementPlace(element);

    const Result<UuidRef> uuid = parseUuid(element);
    if (!uuid)
        return uuid.error();
    service.uuid = *uuid;
    service.id = readId(reading, element, QStringLiteral("service id"),
                        QStringLiteral("an include must write it the same way to name the service, and a header"
                                       " name has '_' for it"));
    service.secondary = readWord(reading, element, QStringLiteral("type"), QStringLiteral("primary"),
                                 {QStringLiteral("primary"), QStringLiteral("secondary")},
                                 QStringLiteral("a primary service"))
                        == QLatin1String("secondary");
    if (!service.secondary) {
        if (readBoolean(reading, element, QStringLiteral("advertise"))) {
            model.advertiseMask |= advertiseBit(owner->primaryCount);
            if (advertiseBit(owner->primaryCount) > MaxAdvertisedBit && model.advertiseOverflow.element.isEmpty())
                model.advertiseOverflow = elementPlace(element);
        }
        ++owner->primaryCount;
    }

    readIncludes(reading, element, service);

    const QVector<XmlElement> characteristics = element.elementsByTagName(QStringLiteral("characteristic"));
    for (int i = 0; i < characteristics.size(); ++i) {
        const XmlElement source = characteristics.at(i);
        markRead(reading, source);
        service.characteristics.emplace_back();
        Characteristic &characteristic = service.characteristics.back();
        characteristic.place = elementPlace(source);

        const Result<UuidRef> characteristicUuid = parseUuid(source);
        if (!characteristicUuid)
            return characteristicUuid.error();
        characteristic.uuid = *characteristicUuid;
        warnDeclarationType(reading, source, characteristic, model);
        characteristic.id = readId(reading, source, QStringLiteral("id"),
                                   QStringLiteral("the listing writes it escaped, and a header name has '_' for it"))
                                .toUtf8();

        // A characteristic without properties ends the service: the ones
        // after it are not read.
        const XmlElement properties = firstDescendant(reading, source, QStringLiteral("properties"));
        if (properties.isNull()) {
            warnUnreadCharacteristics(reading, source, characteristics, i + 1);
            warnUnhashed(reading, source, characteristic, model);
            return {};
        }
        parseProperties(properties, characteristic.properties, characteristic.permissions);

        const XmlElement descriptionElement = firstDescendant(reading, source, QStringLiteral("description"));
        const QByteArray description = singleLineText(reading, descriptionElement).toUtf8();
        if (description.size() > MaxValueLength)
            return fatal(QStringLiteral("Too long characteristic description %1>%2 in uuid:%3")
                             .arg(description.size())
                             .arg(MaxValueLength)
                             .arg(source.attribute(QStringLiteral("uuid"))),
                         descriptionElement);
        characteristic.description = description;

        const XmlElement valueElement = firstDescendant(reading, source, QStringLiteral("value"));
        const Status value = parseValue(valueElement, source, characteristic);
        if (!value)
            return value;
        warnUnreachable(reading, source, properties, valueElement, characteristic, owner->model);
        const Status descriptors = parseDescriptors(source, characteristic);
        if (!descriptors)
            return descriptors;
        warnUnhashed(reading, source, characteristic, model);
    }
    return {};
}
