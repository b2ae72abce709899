/*
 * Puts the outcome of a comparison of two images into words and into JSON. Both forms walk the
 * differences in the order the diff holds them and take the verb and the label from the same
 * helpers, so a line of text and its JSON object name a change alike. A label is built from a
 * subject, chosen by the attribute's role, followed by the service it belongs to. The text adds
 * handles or old and new values, while the JSON keeps such facts in fields of their own, null
 * where they do not apply.
 */
#include "diffreport.h"

#include "gattwords.h"
#include "imagejson.h"

#include <QJsonArray>

namespace {

// The verbs of the lines, padded to one width.
constexpr int VerbWidth = 8;

QString verb(Change change)
{
    // There is no default, so a compiler that warns of unhandled enumerators points here when
    // Change grows; Changed takes the return after the switch.
    switch (change) {
    case Change::Added:
        return QStringLiteral("added");
    case Change::Removed:
        return QStringLiteral("removed");
    case Change::Moved:
        return QStringLiteral("moved");
    case Change::Changed:
        break;
    }
    return QStringLiteral("changed");
}

// A UUID with its instance when it is not the first: "2A19 Battery Level #2".
QString instanceText(const QByteArray &uuid, int instance)
{
    QString text = uuid.isEmpty() ? QStringLiteral("no type") : uuidText(uuid);
    if (instance > 1)
        text += QStringLiteral(" #%1").arg(instance);
    return text;
}

// A service always with its instance: "service 180F Battery Service #1".
QString serviceText(const Place &p)
{
    // Instance 0 marks an attribute that no service holds; differenceJson turns the same 0 into a
    // null service.
    if (p.serviceInstance == 0)
        return QStringLiteral("before the first service");
    const QString uuid = p.service.isEmpty() ? QStringLiteral("without UUID") : uuidText(p.service);
    return QStringLiteral("service %1 #%2").arg(uuid).arg(p.serviceInstance);
}

// What a difference is about, without its service.
QString subject(const Difference &d)
{
    const Place &p = d.place;
    const QString characteristic = instanceText(p.characteristic, p.characteristicInstance);
    // An added or removed declaration stands for its whole characteristic, while a moved or
    // changed one is only the declaration attribute.
    const bool whole = d.change == Change::Added || d.change == Change::Removed;
    switch (p.role) {
    case Role::Service:
        // The empty subject tells differenceLabel to show the service alone, without brackets.
        return {};
    case Role::Include:
        return QStringLiteral("include of %1").arg(instanceText(p.type, p.typeInstance));
    case Role::Declaration:
        return whole ? QStringLiteral("characteristic %1").arg(characteristic)
                     : QStringLiteral("declaration of %1").arg(characteristic);
    case Role::Value:
        return QStringLiteral("value of %1").arg(characteristic);
    case Role::Descriptor:
        return QStringLiteral("%1 of %2").arg(instanceText(p.type, p.typeInstance), characteristic);
    case Role::Other:
        break;
    }
    return instanceText(p.type, p.typeInstance);
}

QString handlesText(int first, int last)
{
    // The ends 7 and 7 give "handle 7", while 7 and 9 give "handles 7 to 9".
    return first == last ? QStringLiteral("handle %1").arg(first) : QStringLiteral("handles %1 to %2").arg(first).arg(last);
}

QString detail(const Difference &d)
{
    // An addition has handles only in the new image and a removal only in the old one. A move
    // names just the first handle of both sides.
    switch (d.change) {
    case Change::Added:
        return handlesText(d.newFirst, d.newLast);
    case Change::Removed:
        return handlesText(d.oldFirst, d.oldLast);
    case Change::Moved:
        return QStringLiteral("handle %1 -> %2").arg(d.oldFirst).arg(d.newFirst);
    case Change::Changed:
        break;
    }
    return QStringLiteral("%1 %2 -> %3").arg(d.field, d.from, d.to);
}

QString attributeWord(const Difference &d)
{
    const bool whole = d.change == Change::Added || d.change == Change::Removed;
    switch (d.place.role) {
    case Role::Service:
        return QStringLiteral("service");
    case Role::Include:
        return QStringLiteral("include");
    case Role::Declaration:
        return whole ? QStringLiteral("characteristic") : QStringLiteral("declaration");
    case Role::Value:
        return QStringLiteral("value");
    case Role::Descriptor:
        return QStringLiteral("descriptor");
    case Role::Other:
        break;
    }
    return QStringLiteral("attribute");
}

QJsonValue nullable(bool present, const QJsonValue &value)
{
    // A null keeps its key in the object, so readers find the same keys in a difference whatever
    // its kind.
    return present ? value : QJsonValue(QJsonValue::Null);
}

QJsonValue instanceJson(bool present, const QByteArray &uuid, int instance)
{
    QJsonObject object = uuidJson(uuid);
    object[QStringLiteral("instance")] = instance;
    return nullable(present, object);
}

QJsonValue handlesJson(int first, int last)
{
    // ATT has no attribute handle 0, so a first handle of 0 means that there is no range on this
    // side.
    return nullable(first > 0, QJsonObject{{QStringLiteral("first"), first}, {QStringLiteral("last"), last}});
}

QJsonObject differenceJson(const Difference &d)
{
    const Place &p = d.place;
    const bool changed = d.change == Change::Changed;
    // The UUID of an include goes under "included" instead of "type"; for a service, a declaration
    // or a value both are null.
    const bool typed = p.role == Role::Descriptor || p.role == Role::Other;
    return QJsonObject{
        {QStringLiteral("change"), verb(d.change)},
        {QStringLiteral("attribute"), attributeWord(d)},
        {QStringLiteral("label"), differenceLabel(d)},
        {QStringLiteral("service"), instanceJson(p.serviceInstance > 0, p.service, p.serviceInstance)},
        {QStringLiteral("characteristic"),
         instanceJson(p.characteristicInstance > 0, p.characteristic, p.characteristicInstance)},
        {QStringLiteral("type"), instanceJson(typed, p.type, p.typeInstance)},
        {QStringLiteral("included"), instanceJson(p.role == Role::Include, p.type, p.typeInstance)},
        {QStringLiteral("oldHandles"), handlesJson(d.oldFirst, d.oldLast)},
        {QStringLiteral("newHandles"), handlesJson(d.newFirst, d.newLast)},
        {QStringLiteral("field"), nullable(changed, d.field)},
        {QStringLiteral("from"), nullable(changed, d.from)},
        {QStringLiteral("to"), nullable(changed, d.to)},
        {QStringLiteral("structural"), d.structural},
    };
}

} // namespace

QString differenceLabel(const Difference &d)
{
    const QString what = subject(d);
    const QString service = serviceText(d.place);
    if (what.isEmpty())
        return service;
    return QStringLiteral("%1 (%2)").arg(what, service);
}

QStringList describeDiff(const ImageDiff &diff)
{
    QStringList lines;
    // The negative width pads on the right: "added" gets three spaces, "removed" one. Label and
    // detail go in with one call, so a marker such as %3 inside the label is not replaced.
    for (const Difference &d : diff.differences)
        lines << QStringLiteral("%1%2  %3").arg(verb(d.change), -VerbWidth).arg(differenceLabel(d), detail(d));
    // This verdict is added even when there are no differences, so the list is never empty.
    if (diff.structureChanged)
        lines << QStringLiteral("structure changed from handle %1: bonded devices must be told with Service Changed")
                     .arg(diff.structureChangedFrom);
    else
        lines << QStringLiteral("structure unchanged: bonded devices need not be told with Service Changed");
    return lines;
}

QJsonObject diffJson(const ImageDiff &diff)
{
    QJsonArray changes;
    for (const Difference &d : diff.differences)
        changes << differenceJson(d);
    return QJsonObject{{QStringLiteral("changes"), changes},
                       {QStringLiteral("structureChanged"), diff.structureChanged},
                       {QStringLiteral("structureChangedFrom"),
                        nullable(diff.structureChanged, diff.structureChangedFrom)}};
}
