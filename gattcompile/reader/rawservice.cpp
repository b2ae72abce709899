// The `raw` element: attributes written out one by one, declarations
// included, with nothing generated around them.
#include "serviceparser.h"

#include "gattparser.h"
#include "numbers.h"
#include "serialise.h"

namespace {

// The whole database holds at most 255 attributes, so a larger spacer can
// never be valid; refusing it keeps a typo from allocating millions.
constexpr int MaxSpacerSize = 255;

// A placeholder attribute: no type, readable, no value.
Attribute *spacerAttribute()
{
    auto *attribute = new Attribute;
    attribute->type = NoType;
    attribute->access = ReadableAccess;
    attribute->kind = Attribute::ConstantKind;
    attribute->source = Attribute::ValueBytesSource;
    return attribute;
}

// One literal attribute: a user value served by the application, a RAM value
// when it is writable, a constant otherwise.
void readAttribute(ServiceParser &parser, const QDomElement &element, Attribute &attribute)
{
    attribute.type = parser.parseUuid(element);

    quint8 properties = 0;
    quint8 permissions = 0;
    parser.parseProperties(element, properties, permissions);
    attribute.setAccess(properties, permissions);

    if (element.attribute(QStringLiteral("type")) == QLatin1String("user")) {
        attribute.kind = Attribute::UserValueKind;
        return;
    }

    // The image and the RAM descriptor store a value's length in one byte.
    const QByteArray value = hexTextBytes(element.attribute(QStringLiteral("value")));
    if (value.size() > MaxValueLength)
        parser.owner->fatal(QStringLiteral("Too long attribute value %1>%2").arg(value.size()).arg(MaxValueLength));

    if (properties & WriteProperty) {
        makeDynamic(attribute, value, properties, permissions, *parser.owner);
    } else {
        attribute.kind = Attribute::ConstantKind;
        attribute.source = Attribute::ValueBytesSource;
        attribute.value = value;
    }
}

} // namespace

void RAWServiceParser::parse(const QDomElement &element)
{
    auto *service = new RAWService;
    owner->services.append(service);

    const QString serviceName = element.tagName();
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString name = child.tagName();
        if (name == QLatin1String("attribute")) {
            auto *attribute = new Attribute;
            service->rawAttributes.append(attribute);
            ++createdAttributes;
            readAttribute(*this, child, *attribute);
        } else if (name == QLatin1String("spacer")) {
            const int size = cNumber(child.attribute(QStringLiteral("size"), QStringLiteral("1")));
            if (size < 0 || size > MaxSpacerSize)
                owner->fatal(QStringLiteral("%1:Invalid spacer size:%2").arg(serviceName).arg(size));
            // Twenty bytes of spacer element ask for 255 attributes. Once the
            // raw elements alone are past the database's limit, spacers are
            // only counted: numbering then refuses the database with the same
            // count, and a short file cannot take gigabytes.
            for (int i = 0; i < size; ++i) {
                if (createdAttributes > MaxAttributes) {
                    service->omittedAttributes += size - i;
                    break;
                }
                service->rawAttributes.append(spacerAttribute());
                ++createdAttributes;
            }
        } else {
            owner->fatal(QStringLiteral("%1:Unknown element:%2").arg(serviceName, name));
        }
    }
}
