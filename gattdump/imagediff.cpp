#include "imagediff.h"

#include "bytes.h"
#include "gattwords.h"
#include "imageprint.h"

#include <QHash>

#include <algorithm>
#include <optional>

namespace {


bool isServiceDeclaration(int type)
{
    return type == PrimaryServiceType || type == SecondaryServiceType;
}

// The types whose value the structure covers, and those whose handle and
// type alone it covers.
bool structureHasValue(int type)
{
    return isServiceDeclaration(type) || type == IncludeType || type == CharacteristicType
        || type == ExtendedPropertiesType;
}

bool structureHasType(int type)
{
    return structureHasValue(type) || type == UserDescriptionType || type == ClientConfigurationType
        || type == ServerConfigurationType || type == PresentationFormatType || type == AggregateFormatType;
}

bool inStructure(const AttributeEntry &e)
{
    return structureHasType(uuid16Value(e.type));
}

// The bytes of an attribute's value that the image holds: none for a value
// in RAM, whose initial bytes are not in the image.
QByteArray heldValue(const AttributeEntry &e)
{
    return e.descriptor || e.storage == Storage::Configuration ? QByteArray() : e.value;
}

// A declaration's properties and value handle, when the image holds them.
bool holdsDeclaration(const AttributeEntry &e)
{
    return e.storage == Storage::Constant && e.value.size() >= DeclarationUuidAt;
}

// The UUID that a service declaration declares.
QByteArray declaredService(const AttributeEntry &e)
{
    return heldValue(e);
}

// The UUID of the characteristic that a declaration starts: the one it
// names, or else the type of the attribute after it.
QByteArray characteristicUuid(const DecodedImage &d, int index)
{
    const AttributeEntry &e = d.attributes.at(index);
    if (holdsDeclaration(e) && e.value.size() > DeclarationUuidAt)
        return e.value.mid(DeclarationUuidAt);
    return index + 1 < d.attributes.size() ? d.attributes.at(index + 1).type : QByteArray();
}

// The service that an include names: by its UUID when it holds one, else
// by the declaration at its first handle.
QByteArray includedService(const DecodedImage &d, const AttributeEntry &e)
{
    const QByteArray value = heldValue(e);
    if (value.size() > IncludeHandlesLength)
        return value.mid(IncludeHandlesLength);
    if (value.size() < IncludeHandlesLength)
        return {};
    const int first = littleEndian16At(value, 0);
    if (first < 1 || first > d.attributes.size())
        return {};
    const AttributeEntry &service = d.attributes.at(first - 1);
    return isServiceDeclaration(uuid16Value(service.type)) ? declaredService(service) : QByteArray();
}

QString scopeKey(const QByteArray &uuid, int instance)
{
    return QString::fromLatin1(uuid.toHex()) + QLatin1Char('#') + QString::number(instance);
}

QString serviceKey(const Place &p)
{
    return scopeKey(p.service, p.serviceInstance);
}

QString characteristicKey(const Place &p)
{
    return serviceKey(p) + QLatin1Char('/') + scopeKey(p.characteristic, p.characteristicInstance);
}

// A key that two places share exactly when they are equal.
QString placeKey(const Place &p)
{
    return characteristicKey(p) + QLatin1Char('/') + QString::number(int(p.role)) + QLatin1Char('/')
        + scopeKey(p.type, p.typeInstance);
}

// The next instance of what the key names, counting from 1.
int nextInstance(QHash<QString, int> &counts, const QString &key)
{
    return ++counts[key];
}

// The index of the last attribute that a difference starting at index
// first covers: the end of a whole service or characteristic, or first.
int groupEnd(const QVector<Place> &places, int first)
{
    const Place &p = places.at(first);
    int last = first;
    if (p.role == Role::Service) {
        while (last + 1 < places.size() && serviceKey(places.at(last + 1)) == serviceKey(p))
            ++last;
    } else if (p.role == Role::Declaration) {
        while (last + 1 < places.size() && characteristicKey(places.at(last + 1)) == characteristicKey(p)
               && places.at(last + 1).role != Role::Declaration)
            ++last;
    }
    return last;
}

// The differences for what one image has and the other has not.
QVector<Difference> unmatched(const DecodedImage &d, const QVector<Place> &places, const QHash<QString, int> &other,
                              Change change)
{
    QVector<Difference> found;
    for (int i = 0; i < places.size(); ++i) {
        if (other.contains(placeKey(places.at(i))))
            continue;
        const int last = groupEnd(places, i);
        Difference difference;
        difference.change = change;
        difference.place = places.at(i);
        const int first = d.attributes.at(i).handle, lastHandle = d.attributes.at(last).handle;
        if (change == Change::Removed) {
            difference.oldFirst = first;
            difference.oldLast = lastHandle;
        } else {
            difference.newFirst = first;
            difference.newLast = lastHandle;
        }
        for (int k = i; k <= last; ++k)
            difference.structural = difference.structural || inStructure(d.attributes.at(k));
        found << difference;
        i = last;
    }
    return found;
}

QString typeWords(const AttributeEntry &e)
{
    return e.type.isEmpty() ? QStringLiteral("none") : uuidText(e.type);
}

QString hexAndText(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("no bytes");
    int zeroBytes = 0;
    const QString text = printableText(bytes, &zeroBytes);
    return text.isNull() ? hexBytes(bytes) : QStringLiteral("%1 \"%2\"").arg(hexBytes(bytes), text);
}

QString byteCount(int count)
{
    return QStringLiteral("%1 byte%2").arg(count).arg(QLatin1String(count == 1 ? "" : "s"));
}

// A value in words, as far as the image holds it: the bytes of a constant,
// the size of a value in RAM, the bits of a configuration descriptor.
QString valueWords(const AttributeEntry &e)
{
    if (e.storage == Storage::User && (!e.descriptor || e.descriptor->length == 0))
        return QStringLiteral("served by the application");
    if (e.descriptor)
        return QStringLiteral("%1 in RAM").arg(byteCount(e.descriptor->length));
    switch (e.storage) {
    case Storage::Constant:
        return hexAndText(e.value);
    case Storage::ServiceUuid:
        return uuidText(e.value);
    case Storage::Configuration:
        return QStringLiteral("configures %1").arg(propertyWords(quint8(e.configBits)));
    case Storage::PrivacyFlag:
        return QStringLiteral("the privacy flag");
    default:
        return QStringLiteral("word %1, length %2").arg(hex16(e.word)).arg(e.length);
    }
}

// A properties byte in hex and in words: "12 (read, notify)".
QString propertiesText(quint8 properties)
{
    const QString hex = QStringLiteral("%1").arg(properties, 2, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("%1 (%2)").arg(hex, propertyWords(properties));
}

QString includedHandles(const AttributeEntry &e)
{
    const QByteArray value = heldValue(e);
    if (value.size() < IncludeHandlesLength)
        return hexAndText(value);
    return QStringLiteral("%1 to %2").arg(littleEndian16At(value, 0)).arg(littleEndian16At(value, 2));
}

struct Field {
    QString name, from, to;
    bool structural;
};

// What differs between an attribute and the one it is matched with.
QVector<Field> changedFields(const AttributeEntry &a, const AttributeEntry &b, Role role)
{
    QVector<Field> fields{
        {QStringLiteral("type"), typeWords(a), typeWords(b), inStructure(a) || inStructure(b)},
        {QStringLiteral("access"), accessWords(a.access), accessWords(b.access), false},
        {QStringLiteral("storage"), storageText(a), storageText(b), false},
    };
    if (role == Role::Declaration && holdsDeclaration(a) && holdsDeclaration(b)) {
        fields << Field{QStringLiteral("properties"), propertiesText(quint8(a.value.at(0))),
                        propertiesText(quint8(b.value.at(0))), true};
        // A declaration that moves takes its value along: the value handle
        // differs only when it no longer follows the declaration as it did.
        const int oldValue = littleEndian16At(a.value, 1), newValue = littleEndian16At(b.value, 1);
        if (oldValue - a.handle != newValue - b.handle)
            fields << Field{QStringLiteral("value handle"), QString::number(oldValue), QString::number(newValue), true};
    } else if (role == Role::Include) {
        fields << Field{QStringLiteral("included handles"), includedHandles(a), includedHandles(b), true};
    } else if (role != Role::Service && a.storage == b.storage) {
        const bool structural = uuid16Value(a.type) == ExtendedPropertiesType;
        fields << Field{QStringLiteral("value"), valueWords(a), valueWords(b), structural};
    }
    QVector<Field> changed;
    for (const Field &f : fields) {
        if (f.from != f.to)
            changed << f;
    }
    return changed;
}

// The attributes that both images have: old index, new index.
struct Match {
    int older, newer;
};

QVector<Match> matches(const QVector<Place> &newPlaces, const QHash<QString, int> &oldIndex)
{
    QVector<Match> found;
    for (int i = 0; i < newPlaces.size(); ++i) {
        const auto at = oldIndex.constFind(placeKey(newPlaces.at(i)));
        if (at != oldIndex.constEnd())
            found << Match{*at, i};
    }
    return found;
}

// The differences of the attributes that both images have: moved, and a
// difference for each changed field.
QVector<Difference> matched(const DecodedImage &older, const DecodedImage &newer, const QVector<Place> &newPlaces,
                            const QVector<Match> &pairs)
{
    QVector<Difference> found;
    for (const Match &m : pairs) {
        const AttributeEntry &a = older.attributes.at(m.older), &b = newer.attributes.at(m.newer);
        Difference difference;
        difference.place = newPlaces.at(m.newer);
        difference.oldFirst = difference.oldLast = a.handle;
        difference.newFirst = difference.newLast = b.handle;
        if (a.handle != b.handle) {
            difference.change = Change::Moved;
            difference.structural = inStructure(a) || inStructure(b);
            found << difference;
        }
        for (const Field &f : changedFields(a, b, difference.place.role)) {
            difference.change = Change::Changed;
            difference.field = f.name;
            difference.from = f.from;
            difference.to = f.to;
            difference.structural = f.structural;
            found << difference;
        }
    }
    return found;
}

QHash<QString, int> indexOf(const QVector<Place> &places)
{
    QHash<QString, int> index;
    for (int i = 0; i < places.size(); ++i)
        index.insert(placeKey(places.at(i)), i);
    return index;
}

// The new handle of each old one that was matched.
QHash<int, int> matchedHandles(const DecodedImage &older, const DecodedImage &newer, const QVector<Match> &pairs)
{
    QHash<int, int> handles;
    for (const Match &m : pairs)
        handles.insert(older.attributes.at(m.older).handle, newer.attributes.at(m.newer).handle);
    return handles;
}

// Where a difference is listed, in the order of the new database: at its
// new handle; what was removed, just after the new place of the last
// attribute before it that both images have.
int listingPosition(const Difference &d, const QHash<int, int> &newHandleOf)
{
    if (d.change != Change::Removed)
        return 2 * d.newFirst;
    for (int handle = d.oldFirst - 1; handle >= 1; --handle) {
        if (newHandleOf.contains(handle))
            return 2 * newHandleOf.value(handle) + 1;
    }
    return 1;
}

void sortForListing(QVector<Difference> &differences, const QHash<int, int> &newHandleOf)
{
    std::stable_sort(differences.begin(), differences.end(), [&](const Difference &a, const Difference &b) {
        return listingPosition(a, newHandleOf) < listingPosition(b, newHandleOf);
    });
}

// What the attributes read so far leave for the next: the service and
// characteristic it belongs to, the instances counted within each, the
// role of the one before it.
struct PlaceWalk {
    Place scope;
    QHash<QString, int> counts;
    Role previous = Role::Other;
};

Place nextPlace(PlaceWalk &walk, const DecodedImage &d, int index)
{
    const AttributeEntry &e = d.attributes.at(index);
    const int type = uuid16Value(e.type);
    Place &scope = walk.scope;
    if (isServiceDeclaration(type)) {
        scope = Place{};
        scope.service = declaredService(e);
        scope.serviceInstance = nextInstance(walk.counts, QStringLiteral("service ") + scopeKey(scope.service, 0));
    } else if (type == IncludeType || type == CharacteristicType) {
        scope.characteristic.clear();
        scope.characteristicInstance = 0;
    }
    if (type == CharacteristicType) {
        scope.characteristic = characteristicUuid(d, index);
        scope.characteristicInstance = nextInstance(
            walk.counts, QStringLiteral("characteristic ") + serviceKey(scope) + scopeKey(scope.characteristic, 0));
    }
    Place p = scope;
    if (isServiceDeclaration(type)) {
        p.role = Role::Service;
    } else if (type == IncludeType) {
        p.role = Role::Include;
        p.type = includedService(d, e);
        p.typeInstance = nextInstance(walk.counts, QStringLiteral("include ") + serviceKey(p) + scopeKey(p.type, 0));
    } else if (type == CharacteristicType) {
        p.role = Role::Declaration;
    } else if (walk.previous == Role::Declaration) {
        p.role = Role::Value;
    } else {
        p.role = scope.characteristicInstance ? Role::Descriptor : Role::Other;
        p.type = e.type;
        p.typeInstance =
            nextInstance(walk.counts, QStringLiteral("attribute ") + characteristicKey(p) + scopeKey(e.type, 0));
    }
    walk.previous = p.role;
    return p;
}

// The lowest handle at which the structures of two databases differ.
std::optional<int> structureDifference(const DecodedImage &older, const DecodedImage &newer)
{
    const QVector<StructureItem> a = databaseStructure(older), b = databaseStructure(newer);
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i >= a.size())
            return b.at(i).handle;
        if (i >= b.size())
            return a.at(i).handle;
        if (!(a.at(i) == b.at(i)))
            return std::min(a.at(i).handle, b.at(i).handle);
    }
    return std::nullopt;
}

} // namespace

bool operator==(const StructureItem &a, const StructureItem &b)
{
    return a.handle == b.handle && a.type == b.type && a.value == b.value;
}

QVector<Place> attributePlaces(const DecodedImage &d)
{
    QVector<Place> places;
    PlaceWalk walk;
    for (int i = 0; i < d.attributes.size(); ++i)
        places << nextPlace(walk, d, i);
    return places;
}

QVector<StructureItem> databaseStructure(const DecodedImage &d)
{
    QVector<StructureItem> items;
    for (const AttributeEntry &e : d.attributes) {
        const int type = uuid16Value(e.type);
        if (structureHasValue(type))
            items << StructureItem{e.handle, e.type, heldValue(e)};
        else if (structureHasType(type))
            items << StructureItem{e.handle, e.type, {}};
    }
    return items;
}

ImageDiff diffImages(const DecodedImage &older, const DecodedImage &newer)
{
    const QVector<Place> oldPlaces = attributePlaces(older), newPlaces = attributePlaces(newer);
    const QHash<QString, int> oldIndex = indexOf(oldPlaces), newIndex = indexOf(newPlaces);
    ImageDiff diff;
    const QVector<Match> pairs = matches(newPlaces, oldIndex);
    diff.differences = unmatched(older, oldPlaces, newIndex, Change::Removed)
        + unmatched(newer, newPlaces, oldIndex, Change::Added) + matched(older, newer, newPlaces, pairs);
    sortForListing(diff.differences, matchedHandles(older, newer, pairs));

    const std::optional<int> structure = structureDifference(older, newer);
    diff.structureChanged = structure.has_value();
    diff.structureChangedFrom = structure.value_or(0);
    return diff;
}
