#include "hashvalue.h"

#include "bytes.h"
#include "databasehash.h"

namespace {

bool asksForHash(const GattModel &model)
{
    for (const Service &service : model.services) {
        for (const Characteristic &c : service.characteristics) {
            if (c.databaseHash)
                return true;
        }
    }
    return false;
}

// The UUID as it is printed, for a message.
QString uuidText(const QByteArray &leastSignificantFirst)
{
    return QString::fromLatin1(reversedBytes(leastSignificantFirst).toHex().toUpper());
}

// The value a client reads from an attribute whose value the hash covers:
// a service declaration's UUID, an include's handles and UUID, a constant.
Result<QByteArray> servedValue(const GattModel &model, const Numbering &numbering, const Attribute &attribute,
                               int handle, const QByteArray &type)
{
    switch (attribute.kind) {
    case Attribute::ServiceDeclarationKind:
        // The image points such a declaration without a value at the first
        // entry of the 16-bit table.
        return numbering.uuids.uuidBytes(attribute.value.isEmpty() ? UuidRef(0) : UuidRef(attribute.value.at(0)));
    case Attribute::IncludeKind:
        return includeValue(model, numbering, attribute);
    case Attribute::ConstantKind:
        return attribute.value;
    default:
        break;
    }
    const QString message = QStringLiteral("The Database Hash covers the value of handle %1 (%2), which the image does"
                                           " not hold: make it a constant, without write or type=\"user\"")
                                .arg(handle)
                                .arg(uuidText(type));
    Error error = fatal(message, attribute.place);
    error.detail = message;
    return error;
}

// The database as a client sees it, in handle order.
Result<QVector<HashedAttribute>> clientView(const GattModel &model, const Numbering &numbering)
{
    QVector<HashedAttribute> view;
    for (int i = 0; i < numbering.attributes.size(); ++i) {
        const Attribute &attribute = numbering.attributes.at(i);
        HashedAttribute hashed;
        hashed.handle = i + 1;
        if (attribute.type != NoType)
            hashed.type = numbering.uuids.uuidBytes(attribute.type);
        if (hashPart(hashed.type) == HashPart::HandleTypeAndValue) {
            const Result<QByteArray> value = servedValue(model, numbering, attribute, hashed.handle, hashed.type);
            if (!value)
                return value.error();
            hashed.value = *value;
        }
        view.append(hashed);
    }
    return view;
}

// The hash in place of a value's bytes: a constant's, or the initial bytes
// in attribute RAM that its RAM descriptor points at.
void putHash(Attribute &value, const QByteArray &hash, QByteArray &ramData)
{
    if (value.kind == Attribute::ConstantKind) {
        value.value = hash;
        return;
    }
    ramData.replace(littleEndian16At(value.value, DescriptorOffset), hash.size(), hash);
}

} // namespace

Status storeDatabaseHash(const GattModel &model, Numbering &numbering)
{
    if (!asksForHash(model))
        return {};
    const Result<QVector<HashedAttribute>> view = clientView(model, numbering);
    if (!view)
        return view.error();
    numbering.databaseHash = databaseHash(*view);
    for (size_t s = 0; s < model.services.size(); ++s) {
        const std::vector<Characteristic> &characteristics = model.services[s].characteristics;
        const QVector<CharacteristicHandles> &handles = numbering.services.at(int(s)).characteristics;
        for (int c = 0; c < handles.size(); ++c) {
            if (characteristics[size_t(c)].databaseHash && handles.at(c).value > 0)
                putHash(numbering.attributes[handles.at(c).value - 1], numbering.databaseHash, numbering.ramData);
        }
    }
    return {};
}
