#include "hashvalue.h"

#include "bytes.h"
#include "databasehash.h"

namespace {

bool asksForHash(const GattModel &model)
{
    for (const auto &service : model.services) {
        for (const auto &c : service->characteristics) {
            if (c->databaseHash)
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
Result<QByteArray> servedValue(const GattModel &model, const Attribute &attribute, int handle, const QByteArray &type)
{
    switch (attribute.kind) {
    case Attribute::ServiceDeclarationKind:
        // The image points such a declaration without a value at the first
        // entry of the 16-bit table.
        return model.uuidBytes(attribute.value.isEmpty() ? UuidRef(0) : UuidRef(attribute.value.at(0)));
    case Attribute::IncludeKind:
        return includeValue(model, attribute);
    case Attribute::ConstantKind:
        return attribute.value;
    default:
        break;
    }
    const QString message = QStringLiteral("The Database Hash covers the value of handle %1 (%2), which the image does"
                                           " not hold: make it a constant, without write or type=\"user\"")
                                .arg(handle)
                                .arg(uuidText(type));
    Error error = fatal(message, attribute.element);
    error.detail = message;
    return error;
}

// The database as a client sees it, in handle order.
Result<QVector<HashedAttribute>> clientView(const GattModel &model, const AttributeDatabase &database)
{
    QVector<HashedAttribute> view;
    for (int i = 0; i < database.attributes.size(); ++i) {
        const Attribute &attribute = database.attributes.at(i);
        HashedAttribute hashed;
        hashed.handle = i + 1;
        if (attribute.type != NoType)
            hashed.type = model.uuidBytes(attribute.type);
        if (hashPart(hashed.type) == HashPart::HandleTypeAndValue) {
            const Result<QByteArray> value = servedValue(model, attribute, hashed.handle, hashed.type);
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

Status storeDatabaseHash(const GattModel &model, AttributeDatabase &database)
{
    if (!asksForHash(model))
        return {};
    const Result<QVector<HashedAttribute>> view = clientView(model, database);
    if (!view)
        return view.error();
    database.databaseHash = databaseHash(*view);
    for (const auto &service : model.services) {
        for (const auto &c : service->characteristics) {
            if (c->databaseHash && c->handles.value > 0)
                putHash(database.attributes[c->handles.value - 1], database.databaseHash, database.ramData);
        }
    }
    return {};
}
