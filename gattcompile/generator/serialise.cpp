/*
 * Turns the model's services into one flat run of attributes, where an attribute's handle is its
 * position plus one. numberAttributes walks the services in order and gives each the first free
 * handle; a service returns its own run and records the handles it used. The database is passed
 * along throughout because its list of dynamic handles is shared: a RAM value's index is its place
 * in that list, so values must be registered in the order they are written. A separate count, made
 * without building attributes, guards the size limit, and the hash is stored last, over the
 * finished run.
 */
#include "serialise.h"

#include "bytes.h"
#include "hashvalue.h"

namespace {

// Configuration descriptors are readable and writable, with or without response.
constexpr quint8 ConfigurationAccess = ReadableAccess | WritableAccess | WriteNoResponseAccess;

// The properties that need a configuration descriptor: notify and indicate
// a client one, broadcast a server one.
constexpr quint8 ClientConfigured = NotifyProperty | IndicateProperty;
constexpr quint8 ServerConfigured = BroadcastProperty;

Attribute newAttribute(UuidRef type, Attribute::Kind kind, const QByteArray &value)
{
    Attribute attribute;
    attribute.type = type;
    attribute.kind = kind;
    attribute.value = value;
    return attribute;
}

// These must be the same kinds that valueAttribute registers in dynamicHandles. A kind listed here
// but not registered there would let a configuration descriptor take the index of another value.
bool keptInRam(const Characteristic &c)
{
    return c.valueKind == Characteristic::DynamicValue
        || c.valueKind == Characteristic::ReconnectionAddressValue
        || c.valueKind == Characteristic::UserValue;
}

// The value attribute of a characteristic, registering RAM values.
Attribute valueAttribute(const Characteristic &c, int handle, AttributeDatabase &database)
{
    Attribute value = newAttribute(c.uuid, Attribute::ConstantKind, c.value);
    value.id = c.id;
    value.setAccess(c.properties, c.permissions);
    switch (c.valueKind) {
    case Characteristic::PrivacyFlagValue:
        value.kind = Attribute::PrivacyFlagKind;
        break;
    case Characteristic::DynamicValue:
    case Characteristic::ReconnectionAddressValue:
    case Characteristic::UserValue:
        // The index passed is the list's size before the append below, so the first RAM value gets
        // 0 and the next 1.
        makeDynamic(value, c.value, c.properties, c.permissions, int(database.dynamicHandles.size()),
                    database.ramData);
        // Set after makeDynamic so that the special kind stands whatever kind that call left; a
        // plain DynamicValue keeps the call's result.
        if (c.valueKind == Characteristic::ReconnectionAddressValue)
            value.kind = Attribute::ReconnectionAddressKind;
        else if (c.valueKind == Characteristic::UserValue)
            value.kind = Attribute::UserValueKind;
        database.dynamicHandles.append(handle);
        // Appended in step with dynamicHandles, so one index finds both a value's handle and its
        // source element.
        database.dynamicSources.append(c.element);
        break;
    case Characteristic::ConstantValue:
        break;
    }
    return value;
}

// A client or server configuration descriptor for the value registered last.
Attribute configurationDescriptor(UuidRef type, quint8 bits, quint8 valueAccess, const AttributeDatabase &database)
{
    QByteArray value;
    value.append(char(bits));
    value.append(char(database.dynamicHandles.size() - 1));
    Attribute descriptor = newAttribute(type, Attribute::ConfigurationKind, value);
    descriptor.access = ConfigurationAccess;
    // A value that needs authentication for either reading or writing also demands it for writing
    // the descriptor; reading the descriptor stays open.
    if (valueAccess & (AuthenticatedReadAccess | AuthenticatedWriteAccess))
        descriptor.access |= AuthenticatedWriteAccess;
    return descriptor;
}

// An attribute that the description writes out whole, at its handle: a
// value in RAM gets the next dynamic index.
Attribute numbered(Attribute attribute, int handle, AttributeDatabase &database)
{
    if (attribute.kind == Attribute::RamValueKind || attribute.kind == Attribute::RamVariableValueKind) {
        attribute.value[DescriptorDynamicIndex] = char(database.dynamicHandles.size());
        database.dynamicHandles.append(handle);
        database.dynamicSources.append(attribute.element);
    }
    return attribute;
}

} // namespace

Result<QVector<Attribute>> Service::serialise(int firstHandle, GattModel &model, AttributeDatabase &database)
{
    QVector<Attribute> result;
    // The declaration and descriptor types, registered as they are first needed.
    auto typeRef = [&model](GattType type) { return model.uuidRef(uint16Bytes(type)); };

    startHandle = firstHandle;
    const Result<UuidRef> declaration = typeRef(secondary ? SecondaryServiceType : PrimaryServiceType);
    if (!declaration)
        return declaration.error();
    // The value here is a single byte taken from uuid, whereas a characteristic declaration below
    // carries the bytes that uuidBytes returns.
    result.append(newAttribute(*declaration, Attribute::ServiceDeclarationKind, QByteArray(1, char(uuid))));

    for (int i = 0; i < includes.size(); ++i) {
        const Result<UuidRef> type = typeRef(IncludeType);
        if (!type)
            return type.error();
        // The value is the included service's id as text, not yet its handles. A missing entry in
        // includeElements yields a default element.
        result.append(newAttribute(*type, Attribute::IncludeKind, includes.at(i).toUtf8()));
        result.last().element = includeElements.value(i);
    }

    for (const auto &c : characteristics) {
        // The declaration takes the next handle and the value the one after. With firstHandle 1
        // and only the service declaration written, the size is 1: the declaration gets handle 2
        // and the value 3.
        const int valueHandle = firstHandle + int(result.size()) + 1;
        const Result<UuidRef> type = typeRef(CharacteristicType);
        if (!type)
            return type.error();
        QByteArray declarationValue;
        declarationValue.append(char(c->properties));
        declarationValue += littleEndian16(valueHandle);
        declarationValue += model.uuidBytes(c->uuid);
        result.append(newAttribute(*type, Attribute::ConstantKind, declarationValue));

        // A configuration descriptor refers to its value by dynamic index;
        // a value outside RAM has none to give.
        if ((c->properties & (ClientConfigured | ServerConfigured)) && !keptInRam(*c)) {
            const QString message = QStringLiteral("Characteristic %1 has notify, indicate or broadcast, "
                                                   "so its value must be kept in RAM")
                                        .arg(characteristicName(*c, model));
            // The id may hold a line end: the diagnostic says all of it.
            Error error = fatal(message, c->element);
            error.detail = message;
            return error;
        }

        const Attribute value = valueAttribute(*c, valueHandle, database);
        result.append(value);
        // Clears handles left from an earlier run, so a descriptor that is not written keeps the
        // default.
        c->handles = {};
        c->handles.value = valueHandle;

        if (!c->description.isEmpty()) {
            const Result<UuidRef> descriptionType = typeRef(UserDescriptionType);
            if (!descriptionType)
                return descriptionType.error();
            c->handles.description = firstHandle + int(result.size());
            result.append(newAttribute(*descriptionType, Attribute::ConstantKind, c->description));
        }
        const struct {
            GattType type;
            quint8 bits;
            int &handle;
        } configurations[] = {
            {ClientConfigurationType, quint8(c->properties & ClientConfigured), c->handles.clientConfiguration},
            {ServerConfigurationType, quint8(c->properties & ServerConfigured), c->handles.serverConfiguration},
        };
        // Notify and indicate together give one client descriptor holding both bits; adding
        // broadcast gives a second, server one with the same dynamic index. Both come before the
        // written descriptors, which may register RAM values of their own.
        for (const auto &configuration : configurations) {
            if (!configuration.bits)
                continue;
            const Result<UuidRef> configurationType = typeRef(configuration.type);
            if (!configurationType)
                return configurationType.error();
            configuration.handle = firstHandle + int(result.size());
            result.append(configurationDescriptor(*configurationType, configuration.bits, value.access, database));
        }
        for (const Attribute &descriptor : c->descriptors) {
            const int handle = firstHandle + int(result.size());
            c->handles.descriptors.append(handle);
            result.append(numbered(descriptor, handle, database));
        }
    }

    // Inclusive: five attributes from handle 1 end at 5. Set only on success, unlike startHandle.
    endHandle = firstHandle + int(result.size()) - 1;
    return result;
}

// Must mirror what serialise appends. A characteristic with a description, notify and indicate
// counts 4: declaration, value, description and one client descriptor.
qint64 Service::attributeCount() const
{
    qint64 count = 1 + includes.size();
    for (const auto &c : characteristics) {
        count += 2 + c->descriptors.size(); // declaration, value and the descriptors written out
        if (!c->description.isEmpty())
            ++count;
        if (c->properties & ClientConfigured)
            ++count;
        if (c->properties & ServerConfigured)
            ++count;
    }
    return count;
}

Result<QVector<Attribute>> RAWService::serialise(int firstHandle, GattModel &, AttributeDatabase &database)
{
    this->firstHandle = firstHandle;
    QVector<Attribute> result;
    for (int i = 0; i < rawAttributes.size(); ++i)
        result.append(numbered(rawAttributes.at(i), firstHandle + i, database));
    return result;
}

// Includes omittedAttributes, which serialise does not write, so the count can exceed the run's
// length.
qint64 RAWService::attributeCount() const
{
    return rawAttributes.size() + omittedAttributes;
}

Result<AttributeDatabase> numberAttributes(GattModel &model)
{
    AttributeDatabase database;
    database.ramData = model.ramData;
    // Services past the limit are only counted, so that the message gives
    // the whole description's count and memory stays bounded.
    qint64 count = 0;
    for (const auto &service : model.services) {
        if (count > MaxAttributes) {
            count += service->attributeCount();
            continue;
        }
        // The service that crosses the limit is still built in full; those after it are only
        // counted.
        const Result<QVector<Attribute>> attributes
            = service->serialise(int(database.attributes.size()) + 1, model, database);
        if (!attributes)
            return attributes.error();
        database.attributes += *attributes;
        count += service->attributeCount();
    }
    if (count > MaxAttributes)
        return fatal(QStringLiteral("Too many attributes %1>%2").arg(count).arg(MaxAttributes));
    // Needs every attribute in place, so it follows the last service and the limit check.
    const Status hashed = storeDatabaseHash(model, database);
    if (!hashed)
        return hashed.error();
    return database;
}
