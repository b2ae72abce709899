#include "header.h"

#include "diagnostics.h"

#include <QHash>
#include <QVector>

namespace {

bool identifierCharacter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// C reserves the names with two underscores in a row, and those that begin
// with an underscore and a capital.
bool reserved(const QString &name)
{
    return name.contains(QLatin1String("__")) || (name.startsWith(u'_') && name.size() > 1 && name.at(1).isUpper());
}

// An id as it stands in a name: capitals, and '_' for what C does not take.
QString nameOf(const QByteArray &id)
{
    QString name = QString::fromUtf8(id).toUpper();
    for (QChar &c : name) {
        if (!identifierCharacter(c))
            c = u'_';
    }
    return name;
}

struct Definition {
    QString name;
    int value;
    QString id;        // the id it comes from; empty for the count
    ElementPlace from; // the element of that id, for the error
};

// PREFIX_HANDLE_<ID> for an attribute that the description writes out
// whole, a raw attribute or a descriptor, when it has an id and a handle.
void addWrittenAttribute(QVector<Definition> &definitions, const QString &prefix, const WrittenAttribute &attribute,
                         int handle)
{
    if (attribute.id.isEmpty() || handle == 0)
        return;
    definitions.append({prefix + QStringLiteral("_HANDLE_") + nameOf(attribute.id), handle,
                        QString::fromUtf8(attribute.id), attribute.place});
}

// The value handle of a characteristic with an id, and those of the
// descriptors gattcompile generates for it, then its descriptors with ids.
void addCharacteristic(QVector<Definition> &definitions, const QString &prefix, const Characteristic &c,
                       const CharacteristicHandles &handles)
{
    if (handles.value == 0)
        return;
    if (!c.id.isEmpty()) {
        const QString name = prefix + QStringLiteral("_HANDLE_") + nameOf(c.id);
        const QString id = QString::fromUtf8(c.id);
        definitions.append({name, handles.value, id, c.place});
        const struct {
            const char *suffix;
            int handle;
        } descriptors[] = {
            {"_DESCRIPTION", handles.description},
            {"_CCCD", handles.clientConfiguration},
            {"_SCCD", handles.serverConfiguration},
        };
        for (const auto &descriptor : descriptors) {
            if (descriptor.handle)
                definitions.append({name + QLatin1String(descriptor.suffix), descriptor.handle, id, c.place});
        }
    }
    for (int i = 0; i < c.descriptors.size() && i < handles.descriptors.size(); ++i)
        addWrittenAttribute(definitions, prefix, c.descriptors.at(i), handles.descriptors.at(i));
}

// The hash as a brace initializer of its bytes in the order they are
// served: "{ 0x5a, 0x1b, ... }".
QString byteInitializer(const QByteArray &bytes)
{
    QStringList items;
    for (char byte : bytes)
        items.append(QStringLiteral("0x%1").arg(quint8(byte), 2, 16, QLatin1Char('0')));
    return QStringLiteral("{ %1 }").arg(items.join(QStringLiteral(", ")));
}

// The comment that begins every header, around the description's name.
const char HeaderCommentStart[] = "/* Attribute handles of the GATT description ";
const char HeaderCommentEnd[] = ", as gattcompile numbers them.\n"
                                "   Made from the description: edit it, not this file. */\n";

} // namespace

bool isHandleHeader(const QByteArray &head, qint64 size)
{
    Q_UNUSED(size);
    // The name is escaped: the comment's first line is whole.
    const qsizetype end = head.indexOf(HeaderCommentEnd);
    return head.startsWith(HeaderCommentStart) && end >= qsizetype(qstrlen(HeaderCommentStart))
           && !head.left(end).contains('\n');
}

bool validHeaderPrefix(const QString &prefix)
{
    if (prefix.isEmpty() || (prefix.at(0) >= u'0' && prefix.at(0) <= u'9') || reserved(prefix))
        return false;
    for (QChar c : prefix) {
        if (!identifierCharacter(c))
            return false;
    }
    return true;
}

Result<QByteArray> handleHeader(const GattModel &model, const Numbering &numbering,
                                const QString &descriptionName, const QString &prefix)
{
    QVector<Definition> definitions;
    for (size_t s = 0; s < model.services.size(); ++s) {
        const Service &service = model.services[s];
        const ServiceHandles &handles = numbering.services.at(int(s));
        if (!service.id.isEmpty()) {
            const QString name = prefix + QStringLiteral("_SERVICE_") + nameOf(service.id.toUtf8());
            definitions.append({name + QStringLiteral("_FIRST"), handles.first, service.id, service.place});
            definitions.append({name + QStringLiteral("_LAST"), handles.last, service.id, service.place});
        }
        for (int c = 0; c < handles.characteristics.size(); ++c)
            addCharacteristic(definitions, prefix, service.characteristics[size_t(c)], handles.characteristics.at(c));
        if (handles.firstRaw) {
            for (int i = 0; i < service.rawAttributes.size(); ++i)
                addWrittenAttribute(definitions, prefix, service.rawAttributes.at(i), handles.firstRaw + i);
        }
    }
    definitions.append({prefix + QStringLiteral("_ATTRIBUTE_COUNT"), int(numbering.attributes.size()), {}, {}});

    QHash<QString, int> seen;
    for (int i = 0; i < definitions.size(); ++i) {
        const Definition &d = definitions.at(i);
        if (reserved(d.name)) {
            Error error = fatal(QStringLiteral("Id %1 gives the header name %2, which C reserves").arg(d.id, d.name), d.from);
            error.detail = QStringLiteral("id '%1' gives the header name %2, which C reserves (two underscores in a row)")
                               .arg(d.id, d.name);
            return error;
        }
        const auto earlier = seen.constFind(d.name);
        if (earlier != seen.cend()) {
            const Definition &first = definitions.at(*earlier);
            Error error = fatal(QStringLiteral("Ids %1 and %2 give the same header name %3").arg(first.id, d.id, d.name), d.from);
            error.detail = QStringLiteral("ids '%1' and '%2' give the same header name %3").arg(first.id, d.id, d.name);
            return error;
        }
        seen.insert(d.name, i);
    }

    // The name stays within its comment and its line: "*/" would end the
    // comment, a control character (a line end in the name) the line.
    QString comment = escapeControls(descriptionName);
    comment.replace(QLatin1String("*/"), QLatin1String("* /"));
    const QString guard = prefix + QStringLiteral("_HANDLES_H");
    QString text = QLatin1String(HeaderCommentStart) + comment + QLatin1String(HeaderCommentEnd)
                   + QStringLiteral("#ifndef %1\n#define %1\n\n").arg(guard);
    for (const Definition &d : definitions)
        text += QStringLiteral("#define %1 %2\n").arg(d.name).arg(d.value);
    // Only a description with a Database Hash characteristic has the line:
    // the header of any other stays as it was.
    if (!numbering.databaseHash.isEmpty())
        text += QStringLiteral("#define %1_DATABASE_HASH %2\n").arg(prefix, byteInitializer(numbering.databaseHash));
    text += QStringLiteral("\n#endif /* %1 */\n").arg(guard);
    return text.toUtf8();
}
