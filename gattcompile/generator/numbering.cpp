/*
 * Turns the model's services, in document order, into one flat attribute list in which the
 * position gives the handle. numberAttributes() fills the RAM data with the written-out values
 * first, then has a Numberer append each service. The next handle comes from the list's size, so
 * an attribute must be appended before another handle is asked for. characteristicHandles() works
 * out a characteristic's handles ahead of the appends, and both must keep the same order. An
 * include holds only an id until includeValue() resolves it against the finished numbering,
 * because the service it names may come later.
 */
#include "numbering.h"

#include "bytes.h"
#include "hashvalue.h"

#include <map>

namespace {

// Configuration descriptors are readable and writable, with or without response.
constexpr quint8 ConfigurationAccess = ReadableAccess | WritableAccess | WriteNoResponseAccess;

// The properties that need a configuration descriptor: notify and indicate
// a client one, broadcast a server one.
constexpr quint8 ClientConfigured = NotifyProperty | IndicateProperty;
constexpr quint8 ServerConfigured = BroadcastProperty;

// Access stays at its default, readable only, and id and place stay empty. That suits the
// generated declarations; callers that need other access set it afterwards.
Attribute newAttribute(UuidRef type, Attribute::Kind kind, const QByteArray &value)
{
    Attribute attribute;
    attribute.type = type;
    attribute.kind = kind;
    attribute.value = value;
    return attribute;
}

// The value kinds for which valueAttribute() registers a dynamic index. addCharacteristic() relies
// on the same test before it lets a configuration descriptor refer to that index.
bool keptInRam(const Characteristic &c)
{
    return c.valueKind == Characteristic::DynamicValue
        || c.valueKind == Characteristic::ReconnectionAddressValue
        || c.valueKind == Characteristic::UserValue;
}

// The RAM descriptor of a value whose initial bytes stand at `offset` in
// the RAM data.
QByteArray ramDescriptor(quint8 properties, int dynamicIndex, int offset, int length)
{
    QByteArray descriptor(RamDescriptorLength, '\0');
    descriptor[DescriptorProperties] = char(properties);
    descriptor[DescriptorDynamicIndex] = char(dynamicIndex);
    putLittleEndian16(descriptor, DescriptorOffset, offset);
    // Only the low byte of the length is stored: 300 (0x12C) becomes 0x2C.
    descriptor[DescriptorLength] = char(length & 0xFF);
    return descriptor;
}

Attribute::Kind ramKind(quint8 permissions)
{
    return (permissions & VariableLengthPermission) ? Attribute::RamVariableValueKind : Attribute::RamValueKind;
}

// The initial values of the attributes that the description writes out
// whole and keeps in RAM, in document order: the first part of the RAM data.
QByteArray writtenRamData(const GattModel &model)
{
    QByteArray data;
    auto add = [&data](const QVector<WrittenAttribute> &attributes) {
        for (const WrittenAttribute &attribute : attributes) {
            if (attribute.storage == WrittenAttribute::Ram)
                data += attribute.value;
        }
    };
    // This walk must meet the values in the order in which the Numberer calls writtenAttribute(),
    // which works out each offset by adding up the same sizes. With written values of 2 and 4
    // bytes, the offsets are 0 and 2, and the first characteristic value starts at 6.
    for (const Service &service : model.services) {
        for (const Characteristic &c : service.characteristics)
            add(c.descriptors);
        add(service.rawAttributes);
    }
    return data;
}

// Numbers the services one after the other into the database.
class Numberer
{
public:
    Numberer(const GattModel &model, Numbering &numbering) : model(model), numbering(numbering) {}

    // A raw service keeps its first and last handle at 0 and records only firstRaw. If it has no
    // attributes, firstRaw is the handle that the next attribute of a later service gets.
    Status addService(const Service &service, ServiceHandles &handles)
    {
        if (service.kind == Service::Raw) {
            handles.firstRaw = nextHandle();
            // The argument is evaluated before the append takes effect, so nextHandle() is the
            // very handle this attribute is about to get.
            for (const WrittenAttribute &attribute : service.rawAttributes)
                numbering.attributes.append(writtenAttribute(attribute, nextHandle()));
            return {};
        }
        return addGenericService(service, handles);
    }

private:
    const GattModel &model;
    Numbering &numbering;
    // Where the next value that the description writes out whole stands in
    // the RAM data.
    int writtenRamOffset = 0;
    // The references of the declaration and descriptor types, registered as
    // they are first needed.
    std::map<GattType, UuidRef> typeRefs;

    // Handles start at 1, which leaves 0 free to mean "none": with 4 attributes in the list, the
    // next handle is 5.
    int nextHandle() const { return int(numbering.attributes.size()) + 1; }

    Result<UuidRef> typeRef(GattType type)
    {
        const auto known = typeRefs.find(type);
        if (known != typeRefs.end())
            return known->second;
        // Registers the type in the numbering's own UUID tables. A failure is not remembered in
        // the map; its error goes up to the caller.
        const Result<UuidRef> ref = numbering.uuids.uuidRef(uint16Bytes(type));
        if (ref)
            typeRefs.emplace(type, *ref);
        return ref;
    }

    // Registers the value at `handle` as kept in RAM, under the next dynamic index.
    int registerDynamic(int handle, const ElementPlace &source)
    {
        // Both lists grow together, so one index serves for the two of them. The first value
        // registered gets index 0.
        numbering.dynamicHandles.append(handle);
        numbering.dynamicSources.append(source);
        return int(numbering.dynamicHandles.size()) - 1;
    }

    // An attribute that the description writes out whole, at its handle: a
    // value in RAM gets the next dynamic index.
    Attribute writtenAttribute(const WrittenAttribute &written, int handle)
    {
        Attribute attribute = newAttribute(written.type, Attribute::ConstantKind, written.value);
        // Replaces the readable default: an attribute written without the read property is not
        // readable.
        attribute.access = accessBits(written.properties, written.permissions);
        attribute.id = written.id;
        attribute.place = written.place;
        switch (written.storage) {
        case WrittenAttribute::Constant:
            break;
        case WrittenAttribute::User:
            // The value stays as written, with no RAM descriptor and no dynamic index, unlike a
            // characteristic's user value.
            attribute.kind = Attribute::UserValueKind;
            break;
        case WrittenAttribute::Ram:
            attribute.kind = ramKind(written.permissions);
            // The descriptor takes the place of the value bytes, which writtenRamData() has
            // already put into the RAM data. The offset passed is the one before this value is
            // added to it.
            attribute.value = ramDescriptor(written.properties, registerDynamic(handle, written.place),
                                            writtenRamOffset, int(written.value.size()));
            writtenRamOffset += int(written.value.size());
            break;
        }
        return attribute;
    }

    // The value attribute of a characteristic, registering RAM values.
    Attribute valueAttribute(const Characteristic &c, int handle)
    {
        Attribute value = newAttribute(c.uuid, Attribute::ConstantKind, c.value);
        value.id = c.id;
        value.access = accessBits(c.properties, c.permissions);
        // A privacy flag is not among the kinds kept in RAM, so it leaves below with its constant
        // bytes and without a dynamic index.
        if (c.valueKind == Characteristic::PrivacyFlagValue)
            value.kind = Attribute::PrivacyFlagKind;
        if (!keptInRam(c))
            return value;
        switch (c.valueKind) {
        case Characteristic::ReconnectionAddressValue:
            value.kind = Attribute::ReconnectionAddressKind;
            break;
        case Characteristic::UserValue:
            value.kind = Attribute::UserValueKind;
            break;
        default:
            value.kind = ramKind(c.permissions);
        }
        // The RAM data's size before the append is this value's offset, so the descriptor must be
        // built first. With 6 bytes there already and a 4-byte value, the offset is 6 and the next
        // value starts at 10.
        value.value = ramDescriptor(c.properties, registerDynamic(handle, c.place), int(numbering.ramData.size()),
                                    int(c.value.size()));
        numbering.ramData += c.value;
        return value;
    }

    // A client or server configuration descriptor for the value registered last.
    Attribute configurationDescriptor(UuidRef type, quint8 bits, quint8 valueAccess) const
    {
        // Two bytes: the configuration bits and the dynamic index of the characteristic's value.
        // That index is the last one given out, so this must run after valueAttribute() and before
        // a written descriptor in RAM registers its own. With three values registered, the index
        // is 2.
        QByteArray value;
        value.append(char(bits));
        value.append(char(numbering.dynamicHandles.size() - 1));
        Attribute descriptor = newAttribute(type, Attribute::ConfigurationKind, value);
        descriptor.access = ConfigurationAccess;
        // If either reading or writing the value needs authentication, so does writing its
        // configuration. Reading the configuration stays open.
        if (valueAccess & (AuthenticatedReadAccess | AuthenticatedWriteAccess))
            descriptor.access |= AuthenticatedWriteAccess;
        return descriptor;
    }

    // An error leaves the numbering half filled; numberAttributes() then returns the error and
    // drops it.
    Status addGenericService(const Service &service, ServiceHandles &handles)
    {
        handles.first = nextHandle();
        const Result<UuidRef> declaration = typeRef(service.secondary ? SecondaryServiceType : PrimaryServiceType);
        if (!declaration)
            return declaration.error();
        // The declaration's value is one byte, the service's UUID reference, not the UUID itself.
        numbering.attributes.append(
            newAttribute(*declaration, Attribute::ServiceDeclarationKind, QByteArray(1, char(service.uuid))));

        // GATT wants the includes between the service declaration and the first characteristic.
        for (const Include &include : service.includes) {
            const Result<UuidRef> type = typeRef(IncludeType);
            if (!type)
                return type.error();
            // The value is the id for now, since the handles of the named service may not be known
            // yet.
            numbering.attributes.append(newAttribute(*type, Attribute::IncludeKind, include.id.toUtf8()));
            numbering.attributes.last().place = include.place;
        }

        for (const Characteristic &c : service.characteristics) {
            const Result<CharacteristicHandles> added = addCharacteristic(c);
            if (!added)
                return added.error();
            handles.characteristics.append(*added);
        }
        // The handle of the attribute appended last. For a service with nothing but its
        // declaration, first and last are equal.
        handles.last = nextHandle() - 1;
        return {};
    }

    Result<CharacteristicHandles> addCharacteristic(const Characteristic &c)
    {
        // Worked out before anything is appended, because the declaration has to state the handle
        // of the value that follows it.
        const CharacteristicHandles handles = characteristicHandles(c, nextHandle());
        const Result<UuidRef> type = typeRef(CharacteristicType);
        if (!type)
            return type.error();
        // The properties byte, the value's handle and the UUID. With the declaration at handle 10,
        // the value has handle 11, stored as 0B 00.
        QByteArray declarationValue;
        declarationValue.append(char(c.properties));
        declarationValue += littleEndian16(handles.value);
        declarationValue += model.uuids.uuidBytes(c.uuid);
        numbering.attributes.append(newAttribute(*type, Attribute::ConstantKind, declarationValue));

        // A configuration descriptor refers to its value by dynamic index;
        // a value outside RAM has none to give.
        if ((c.properties & (ClientConfigured | ServerConfigured)) && !keptInRam(c)) {
            const QString message = QStringLiteral("Characteristic %1 has notify, indicate or broadcast, "
                                                   "so its value must be kept in RAM")
                                        .arg(characteristicName(c, model));
            // The id may hold a line end: the diagnostic says all of it.
            Error error = fatal(message, c.place);
            error.detail = message;
            return error;
        }

        // Registers the dynamic index that the configuration descriptors below refer to, and gives
        // the access bits they take their authentication from.
        const Attribute value = valueAttribute(c, handles.value);
        numbering.attributes.append(value);

        // The handle is 0 when the description is empty, and then no attribute is appended.
        if (handles.description) {
            const Result<UuidRef> descriptionType = typeRef(UserDescriptionType);
            if (!descriptionType)
                return descriptionType.error();
            numbering.attributes.append(newAttribute(*descriptionType, Attribute::ConstantKind, c.description));
        }
        // Client before server, as characteristicHandles() counts them. Each entry keeps only its
        // own property bits, so notify and indicate share one client descriptor.
        const struct {
            GattType type;
            quint8 bits;
            int handle;
        } configurations[] = {
            {ClientConfigurationType, quint8(c.properties & ClientConfigured), handles.clientConfiguration},
            {ServerConfigurationType, quint8(c.properties & ServerConfigured), handles.serverConfiguration},
        };
        for (const auto &configuration : configurations) {
            if (!configuration.handle)
                continue;
            const Result<UuidRef> configurationType = typeRef(configuration.type);
            if (!configurationType)
                return configurationType.error();
            numbering.attributes.append(configurationDescriptor(*configurationType, configuration.bits, value.access));
        }
        // These come last: one kept in RAM registers a dynamic index of its own, which would
        // displace the characteristic's as the latest.
        for (int i = 0; i < c.descriptors.size(); ++i)
            numbering.attributes.append(writtenAttribute(c.descriptors.at(i), handles.descriptors.at(i)));
        // Checks in debug builds that the appends match the handles worked out above. Whoever adds
        // a kind of attribute must change both places.
        Q_ASSERT(nextHandle() == handles.end);
        return handles;
    }
};

} // namespace

// Properties without an access bit here, such as notify, add nothing. The result starts at 0, so
// it can be empty.
quint8 accessBits(quint8 properties, quint8 permissions)
{
    quint8 access = 0;
    if (properties & ReadProperty)
        access |= ReadableAccess;
    if (properties & WriteProperty)
        access |= WritableAccess;
    if (properties & WriteNoResponseProperty)
        access |= WriteNoResponseAccess;
    if (permissions & AuthenticatedReadPermission)
        access |= AuthenticatedReadAccess;
    if (permissions & AuthenticatedWritePermission)
        access |= AuthenticatedWriteAccess;
    return access;
}

// Arithmetic only; nothing is appended. With the declaration at 10, a description, notify and two
// descriptors, the value gets 11, the description 12, the client configuration 13, the server one
// stays 0, the descriptors get 14 and 15, and the end is 16.
CharacteristicHandles characteristicHandles(const Characteristic &c, int declaration)
{
    CharacteristicHandles handles;
    handles.value = declaration + 1;
    int next = handles.value + 1;
    if (!c.description.isEmpty())
        handles.description = next++;
    if (c.properties & ClientConfigured)
        handles.clientConfiguration = next++;
    if (c.properties & ServerConfigured)
        handles.serverConfiguration = next++;
    handles.descriptors.reserve(c.descriptors.size());
    for (int i = 0; i < c.descriptors.size(); ++i)
        handles.descriptors.append(next++);
    handles.end = next;
    return handles;
}

qint64 attributeCount(const Service &service)
{
    // Attributes that the model left out still count, so that the total is that of the whole
    // description.
    if (service.kind == Service::Raw)
        return service.rawAttributes.size() + service.omittedAttributes;
    // With one include and a characteristic of six attributes, the service counts 1 + 1 + 6 = 8.
    qint64 count = 1 + service.includes.size(); // the declaration and the includes
    // A characteristic whose declaration has handle 0 ends before handle `end`.
    for (const Characteristic &c : service.characteristics)
        count += characteristicHandles(c, 0).end;
    return count;
}

Result<Numbering> numberAttributes(const GattModel &model)
{
    Numbering numbering;
    // A copy, because the model is const and numbering registers further types in the tables.
    numbering.uuids = model.uuids;
    // Must come before the services are added, since the characteristics append their values after
    // these.
    numbering.ramData = writtenRamData(model);
    numbering.services.resize(int(model.services.size()));
    Numberer numberer(model, numbering);
    // Services past the limit are only counted, so that the message gives
    // the whole description's count and memory stays bounded.
    qint64 count = 0;
    for (size_t i = 0; i < model.services.size(); ++i) {
        const Service &service = model.services[i];
        // The count covers the earlier services only, so the one that crosses the limit is still
        // numbered; those after it keep empty handles.
        if (count <= MaxAttributes) {
            const Status added = numberer.addService(service, numbering.services[int(i)]);
            if (!added)
                return added.error();
        }
        count += attributeCount(service);
    }
    if (count > MaxAttributes)
        return fatal(QStringLiteral("Too many attributes %1>%2").arg(count).arg(MaxAttributes));
    // Runs once every service is numbered, and not at all for a description over the limit.
    const Status hashed = storeDatabaseHash(model, numbering);
    if (!hashed)
        return hashed.error();
    return numbering;
}

Result<QByteArray> includeValue(const GattModel &model, const Numbering &numbering, const Attribute &include)
{
    const int end = include.value.indexOf('\0');
    const QString id = QString::fromUtf8(end < 0 ? include.value : include.value.left(end));
    // The index counts the model's services, and numbering.services has one entry for each of
    // them, so it fits both lists.
    const int index = model.findService(id);
    if (index < 0) {
        // The id may hold a line end: the diagnostic says all of it.
        Error error = fatal(QStringLiteral("Included service not found:%1\n").arg(id), include.place);
        error.detail = QStringLiteral("Included service not found:%1").arg(id);
        return error;
    }
    const ServiceHandles &handles = numbering.services.at(index);
    // A service with handles 3 to 9 gives 03 00 09 00.
    QByteArray value = littleEndian16(handles.first) + littleEndian16(handles.last);
    const UuidRef uuid = model.services[size_t(index)].uuid;
    // GATT leaves a 128-bit UUID out of an include declaration, so the value then ends after the
    // two handles.
    if (!(uuid & Uuid128Flag))
        value += numbering.uuids.uuidBytes(uuid);
    return value;
}
