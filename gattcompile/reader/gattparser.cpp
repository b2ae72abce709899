#include "gattparser.h"

#include "serviceparser.h"
#include "xmllimits.h"

#include <QBuffer>
#include <QFile>

#include <cstdlib>

namespace {

// A UUID reference has seven bits of index, and in the 128-bit table the
// index 0x7F would give the reference 0xFF that marks spacers.
constexpr int MaxUuid16Entries = 128;
constexpr int MaxUuid128Entries = 127;

} // namespace

GATTParser::GATTParser(QObject *parent) : QObject(parent)
{
    parsers.insert(QStringLiteral("service"), new GenericServiceParser(this));
    parsers.insert(QStringLiteral("gap"), new GAPServiceParser(this));
    parsers.insert(QStringLiteral("tx_power"), new TXPowerServiceParser(this));
    parsers.insert(QStringLiteral("raw"), new RAWServiceParser(this));
}

GATTParser::~GATTParser()
{
    qDeleteAll(parsers);
    qDeleteAll(services);
}

bool GATTParser::readDocument(QFile &file)
{
    emit debugText(QStringLiteral("Start parsing: %1\n").arg(file.fileName()));
    advertiseMask = 0;
    primaryCount = 0;
    services.clear();

    // The declaration types get the references 0, 1 and 2.
    uuidRef(uint16Bytes(PrimaryServiceType));
    uuidRef(uint16Bytes(SecondaryServiceType));
    uuidRef(uint16Bytes(CharacteristicType));

    // The document's size and depth are checked before the DOM is built:
    // a hostile file must not take the memory or the time of the build.
    QByteArray content = file.readAll();
    const XmlLimitError limit = checkXmlLimits(content);
    if (!limit.message.isEmpty())
        fatal(QStringLiteral("Parsing failed\nError: %1 (%2:%3)\n").arg(limit.message).arg(limit.line).arg(limit.column));

    QString message;
    int line = 0;
    int column = 0;
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    if (!document.setContent(&buffer, false, &message, &line, &column))
        fatal(QStringLiteral("Parsing failed\nError: %1 (%2:%3)\n").arg(message).arg(line).arg(column));

    const QDomNodeList children = document.documentElement().childNodes();
    for (int i = 0; i < children.size(); ++i) {
        const QDomNode node = children.at(i);
        if (!node.isElement())
            continue;
        ServiceParser *parser = parsers.value(node.nodeName());
        if (!parser)
            fatal(QStringLiteral("Unknown element found when parsing GATT %1").arg(node.nodeName()));
        parser->parse(node.toElement());
    }

    numberAttributes();
    return true;
}

// An attribute's handle is its index in `attributes` plus one.
void GATTParser::numberAttributes()
{
    // The count includes the attributes that a service only counted.
    qint64 count = 0;
    qint64 omitted = 0;
    for (Service *service : services) {
        attributes += service->serialise(attributes.size() + 1, *this);
        omitted += service->omittedAttributes;
        count = attributes.size() + omitted;
        if (count > MaxAttributes)
            break;
    }
    if (count > MaxAttributes)
        fatal(QStringLiteral("Too many attributes %1>%2").arg(count).arg(MaxAttributes));
}

void GATTParser::fatal(const QString &message)
{
    fail(message + QLatin1Char('\n'));
}

// The console ends the program when it receives the error; should nothing
// be connected, the program must not go on either.
void GATTParser::fail(const QString &text)
{
    emit errorText(text);
    std::exit(-1);
}

UuidRef GATTParser::uuidRef(const QByteArray &uuid)
{
    const auto known = uuidRefs.constFind(uuid);
    if (known != uuidRefs.cend())
        return *known;

    const bool is16 = uuid.size() == 2;
    QVector<QByteArray> &table = is16 ? uuid16Table : uuid128Table;
    const int limit = is16 ? MaxUuid16Entries : MaxUuid128Entries;
    if (table.size() >= limit)
        fatal(QStringLiteral("Too many %1 bit UUIDs %2>%3").arg(is16 ? 16 : 128).arg(table.size() + 1).arg(limit));
    table.append(uuid);
    const UuidRef ref = UuidRef(is16 ? table.size() - 1 : Uuid128Flag | (table.size() - 1));
    uuidRefs.insert(uuid, ref);
    return ref;
}

QByteArray GATTParser::uuidBytes(UuidRef ref) const
{
    const QVector<QByteArray> &table = (ref & Uuid128Flag) ? uuid128Table : uuid16Table;
    const int index = ref & ~Uuid128Flag & 0xFF;
    if (index >= table.size())
        return {};
    return reversedBytes(table.at(index));
}

Service *GATTParser::findService(const QString &id) const
{
    for (Service *service : services) {
        if (service->id == id)
            return service;
    }
    return nullptr;
}
