#include "serialise.h"

#include "gattparser.h"

namespace {

// The RAM descriptor, the value of an attribute kept in attribute RAM:
// properties, dynamic index, offset of the initial value in the RAM data
// (16 bits, least significant first; the image adds the RAM base), length.
enum RamDescriptorByte {
    DescriptorProperties = 0,
    DescriptorDynamicIndex = 1,
    DescriptorOffsetLow = 2,
    DescriptorOffsetHigh = 3,
    DescriptorLength = 4,
};

// Configuration descriptors are readable and writable, with or without response.
constexpr quint8 ConfigurationAccess = ReadableAccess | WritableAccess | WriteNoResponseAccess;

Attribute *newAttribute(UuidRef type, int kind, const QByteArray &value)
{
    auto *attribute = new Attribute;
    attribute->type = type;
    attribute->kind = kind;
    attribute->value = value;
    return attribute;
}

UuidRef declarationType(GATTParser &parser, GattType type)
{
    return parser.uuidRef(uint16Bytes(type));
}

// A name by which a message can point the developer at a characteristic.
QString characteristicName(const Characteristic &c, const GATTParser &parser)
{
    if (!c.id.isEmpty())
        return QString::fromUtf8(c.id);
    return QStringLiteral("uuid:") + QString::fromLatin1(reversedBytes(parser.uuidBytes(c.uuid)).toHex());
}

bool keptInRam(const Characteristic &c)
{
    return c.valueKind == Characteristic::DynamicValue
        || c.valueKind == Characteristic::ReconnectionAddressValue
        || c.valueKind == Characteristic::UserValue;
}

// The value attribute of a characteristic, registering RAM values.
Attribute *valueAttribute(const Characteristic &c, int handle, GATTParser &parser)
{
    Attribute *value = newAttribute(c.uuid, Attribute::ConstantKind, c.value);
    value->id = c.id;
    value->setAccess(c.properties, c.permissions);
    switch (c.valueKind) {
    case Characteristic::PrivacyFlagValue:
        value->kind = Attribute::PrivacyFlagKind;
        break;
    case Characteristic::DynamicValue:
    case Characteristic::ReconnectionAddressValue:
    case Characteristic::UserValue:
        makeDynamic(*value, c.value, c.properties, c.permissions, parser);
        if (c.valueKind == Characteristic::ReconnectionAddressValue)
            value->kind = Attribute::ReconnectionAddressKind;
        else if (c.valueKind == Characteristic::UserValue)
            value->kind = Attribute::UserValueKind;
        parser.dynamicHandles.append(handle);
        break;
    default:
        break;
    }
    return value;
}

// A client or server configuration descriptor for the value registered last.
Attribute *configurationDescriptor(GATTParser &parser, GattType type, quint8 bits, quint8 valueAccess)
{
    QByteArray value;
    value.append(char(bits));
    value.append(char(parser.dynamicHandles.size() - 1));
    Attribute *descriptor = newAttribute(declarationType(parser, type), Attribute::ConfigurationKind, value);
    descriptor->access = ConfigurationAccess;
    if (valueAccess & (AuthenticatedReadAccess | AuthenticatedWriteAccess))
        descriptor->access |= AuthenticatedWriteAccess;
    return descriptor;
}

} // namespace

QVector<Attribute *> Service::serialise(int firstHandle, GATTParser &parser)
{
    QVector<Attribute *> result;
    auto nextHandle = [&]() { return firstHandle + int(result.size()); };

    startHandle = firstHandle;
    const GattType declaration = secondary ? SecondaryServiceType : PrimaryServiceType;
    result.append(newAttribute(declarationType(parser, declaration), Attribute::ServiceDeclarationKind,
                               QByteArray(1, char(uuid))));

    for (const QString &include : includes) {
        Attribute *attribute = newAttribute(declarationType(parser, IncludeType), Attribute::IncludeKind,
                                            include.toUtf8());
        attribute->source = Attribute::IncludeIdSource;
        result.append(attribute);
    }

    for (const Characteristic *c : characteristics) {
        const int valueHandle = nextHandle() + 1;
        QByteArray declarationValue;
        declarationValue.append(char(c->properties));
        declarationValue.append(char(valueHandle & 0xFF));
        declarationValue.append(char((valueHandle >> 8) & 0xFF));
        declarationValue.append(parser.uuidBytes(c->uuid));
        result.append(newAttribute(declarationType(parser, CharacteristicType), Attribute::ConstantKind,
                                   declarationValue));

        // A configuration descriptor refers to its value by dynamic index;
        // a value outside RAM has none to give.
        const quint8 configured = c->properties & (NotifyProperty | IndicateProperty | BroadcastProperty);
        if (configured && !keptInRam(*c))
            parser.fatal(QStringLiteral("Characteristic %1 has notify, indicate or broadcast, "
                                        "so its value must be kept in RAM")
                             .arg(characteristicName(*c, parser)));

        Attribute *value = valueAttribute(*c, valueHandle, parser);
        result.append(value);

        if (!c->description.isEmpty())
            result.append(newAttribute(declarationType(parser, UserDescriptionType), Attribute::ConstantKind,
                                       c->description));
        if (c->properties & (NotifyProperty | IndicateProperty))
            result.append(configurationDescriptor(parser, ClientConfigurationType,
                                                  c->properties & (NotifyProperty | IndicateProperty),
                                                  value->access));
        if (c->properties & BroadcastProperty)
            result.append(configurationDescriptor(parser, ServerConfigurationType,
                                                  c->properties & BroadcastProperty, value->access));
    }

    endHandle = firstHandle + int(result.size()) - 1;
    return result;
}

QVector<Attribute *> RAWService::serialise(int firstHandle, GATTParser &parser)
{
    int handle = firstHandle;
    for (Attribute *attribute : rawAttributes) {
        if (attribute->kind == Attribute::RamValueKind || attribute->kind == Attribute::RamVariableValueKind) {
            attribute->value[DescriptorDynamicIndex] = char(parser.dynamicHandles.size());
            parser.dynamicHandles.append(handle);
        }
        ++handle;
    }
    return rawAttributes;
}

void makeDynamic(Attribute &attribute, const QByteArray &initialValue, quint8 properties, quint8 permissions,
                 GATTParser &parser)
{
    attribute.source = Attribute::RamDescriptorSource;
    attribute.kind = (permissions & VariableLengthPermission) ? Attribute::RamVariableValueKind
                                                              : Attribute::RamValueKind;
    QByteArray descriptor(5, '\0');
    descriptor[DescriptorProperties] = char(properties);
    descriptor[DescriptorDynamicIndex] = char(parser.dynamicHandles.size());
    descriptor[DescriptorOffsetLow] = char(parser.ramData.size() & 0xFF);
    descriptor[DescriptorOffsetHigh] = char((parser.ramData.size() >> 8) & 0xFF);
    descriptor[DescriptorLength] = char(initialValue.size() & 0xFF);
    attribute.value = descriptor;
    parser.ramData.append(initialValue);
}
