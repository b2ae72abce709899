// The `raw` element: attributes written out one by one, declarations
// included, with nothing generated around them.
#include "serviceparser.h"

#include "bytes.h"
#include "databasehash.h"
#include "gattparser.h"
#include "numbers.h"
#include "reading.h"

namespace {

// The whole database holds at most 255 attributes, so a larger spacer can
// never be valid; refusing it keeps a typo from allocating millions.
constexpr int MaxSpacerSize = 255;

// A placeholder attribute: no type, readable, no value.
WrittenAttribute spacerAttribute()
{
    WrittenAttribute attribute;
    attribute.type = NoType;
    attribute.properties = ReadProperty;
    attribute.storage = WrittenAttribute::Constant;
    return attribute;
}

} // namespace

Result<WrittenAttribute> ServiceParser::parseLiteralAttribute(const XmlElement &element)
{
    WrittenAttribute attribute;
    attribute.place = elementPlace(element);
    const Result<UuidRef> type = parseUuid(element);
    if (!type)
        return type.error();
    attribute.type = *type;

    parseProperties(element, attribute.properties, attribute.permissions);

    DocumentReading &reading = owner->reading;
    // Written by hand, it is not computed: see warnUnhashed.
    if (owner->model.uuids.uuidBytes(attribute.type) == littleEndian16(DatabaseHashUuid))
        warn(reading, element,
             QStringLiteral("a Database Hash (2B2A) written as %1 is not computed: only a characteristic's"
                            " <value type=\"database_hash\"/> is the database's hash")
                 .arg(tag(element)));
    attribute.id = readId(reading, element, QStringLiteral("id"),
                          QStringLiteral("the listing writes it escaped, and a header name has '_' for it"))
                       .toUtf8();
    static const QStringList typeWords = {QStringLiteral("user")};
    if (readWord(reading, element, QStringLiteral("type"), QString(), typeWords,
                 QStringLiteral("the attribute keeps its value"))
        == QLatin1String("user")) {
        attribute.storage = WrittenAttribute::User;
        return attribute;
    }

    // The image and the RAM descriptor store a value's length in one byte.
    const QByteArray value = readHexText(reading, element, readAttribute(reading, element, QStringLiteral("value")));
    if (value.size() > MaxValueLength)
        return fatal(QStringLiteral("Too long attribute value %1>%2").arg(value.size()).arg(MaxValueLength), element);

    attribute.storage = (attribute.properties & WriteProperty) ? WrittenAttribute::Ram : WrittenAttribute::Constant;
    attribute.value = value;
    return attribute;
}

Status RAWServiceParser::parse(const XmlElement &element)
{
    GattModel &model = owner->model;
    model.services.emplace_back();
    Service &raw = model.services.back();
    raw.kind = Service::Raw;
    raw.place = elementPlace(element);

    const QString serviceName = element.tagName();
    for (XmlElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString name = child.tagName();
        markRead(owner->reading, child);
        if (name == QLatin1String("attribute")) {
            const Result<WrittenAttribute> attribute = parseLiteralAttribute(child);
            if (!attribute)
                return attribute.error();
            raw.rawAttributes.append(*attribute);
            ++createdAttributes;
        } else if (name == QLatin1String("spacer")) {
            const int size = readNumber(owner->reading, child, QStringLiteral("size"), QStringLiteral("1"));
            if (size < 0 || size > MaxSpacerSize)
                return fatal(QStringLiteral("%1:Invalid spacer size:%2").arg(serviceName).arg(size), child);
            // Twenty bytes of spacer element ask for 255 attributes. Once the
            // raw elements alone are past the database's limit, spacers are
            // only counted: numbering then refuses the database with the same
            // count, and a short file cannot take gigabytes.
            for (int i = 0; i < size; ++i) {
                if (createdAttributes > MaxAttributes) {
                    raw.omittedAttributes += size - i;
                    break;
                }
                raw.rawAttributes.append(spacerAttribute());
                ++createdAttributes;
            }
        } else {
            Error error = fatal(QStringLiteral("%1:Unknown element:%2").arg(serviceName, name), child);
            error.detail = QStringLiteral("element %1 in %2 is neither <attribute> nor <spacer>").arg(tag(child), tag(element));
            return error;
        }
    }
    return {};
}
