// The in-memory model of a GATT description: what the reader fills and the
// generator turns into the attribute database image.
#pragma once

#include "error.h"
#include "gatttypes.h"
#include "imagelayout.h"

#include <QByteArray>
#include "xmldocument.h"
#include <QHash>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

// One byte naming a UUID, as an entry's type does (Uuid128Flag, NoType for
// the spacer attributes of raw services).
using UuidRef = quint8;
using ImageLayout::NoType;
using ImageLayout::Uuid128Flag;

// The RAM descriptor, the value of an attribute kept in attribute RAM.
using ImageLayout::DescriptorDynamicIndex;
using ImageLayout::DescriptorLength;
using ImageLayout::DescriptorOffset;
using ImageLayout::DescriptorProperties;
using ImageLayout::RamDescriptorLength;

// The tool's own access and storage flags of a characteristic.
enum Permission : quint8 {
    BondedReadPermission = 0x01,
    BondedWritePermission = 0x02,
    AuthenticatedReadPermission = 0x04,
    AuthenticatedWritePermission = 0x08,
    VariableLengthPermission = 0x10,
    ConstPermission = 0x20,
};

// Access bits of an attribute as the device's stack checks them.
using ImageLayout::AuthenticatedReadAccess;
using ImageLayout::AuthenticatedWriteAccess;
using ImageLayout::ReadableAccess;
using ImageLayout::WritableAccess;
using ImageLayout::WriteNoResponseAccess;

// A longest attribute value: its length is stored in one byte.
constexpr int MaxValueLength = 255;

// The attribute count and every dynamic handle take one byte in the image.
constexpr int MaxAttributes = 255;

// A named piece of the output image, for the memory report.
struct ImageSection {
    int size = 0;
    QString name;
};

struct Attribute {
    // How the image stores the attribute: the stored kinds, and two that
    // the image stores as constants.
    enum Kind {
        ConstantKind = ImageLayout::StoredConstant,
        ServiceDeclarationKind = 5,
        RamValueKind = ImageLayout::StoredRam,
        RamVariableValueKind = ImageLayout::StoredRamVariable,
        ConfigurationKind = ImageLayout::StoredConfiguration,
        PrivacyFlagKind = ImageLayout::StoredPrivacyFlag,
        ReconnectionAddressKind = ImageLayout::StoredReconnection,
        UserValueKind = ImageLayout::StoredUser,
        IncludeKind = 0x1000,
    };

    Kind kind = ConstantKind;
    UuidRef type = 0;
    quint8 access = ReadableAccess;
    // The value bytes; for a value kept in RAM its RAM descriptor; for an
    // include declaration the id of the included service.
    QByteArray value;
    QByteArray id;
    // Where the description writes it, for messages: a raw attribute or a
    // descriptor; null for what gattcompile generates.
    XmlElement element;

    // The access bits of a value attribute from its characteristic's bytes.
    void setAccess(quint8 properties, quint8 permissions);
};

struct Characteristic {
    enum ValueKind {
        ConstantValue = 0,
        DynamicValue = 1,
        PrivacyFlagValue = 2,
        ReconnectionAddressValue = 3,
        UserValue = 4,
    };

    UuidRef uuid = 0;
    ValueKind valueKind = ConstantValue;
    QByteArray value;
    quint8 properties = 0;
    quint8 permissions = 0;
    QByteArray description;
    QByteArray id;
    // Its value is the database's hash, which numbering fills in.
    bool databaseHash = false;
    // The descriptors the description writes, in document order: they
    // follow the ones gattcompile generates.
    QVector<Attribute> descriptors;
    XmlElement element; // where the description writes it, for messages
    // The handles numbering gives its attributes; 0 for those it has none of.
    struct Handles {
        int value = 0;
        int description = 0;
        int clientConfiguration = 0;
        int serverConfiguration = 0;
        QVector<int> descriptors; // one for each of its descriptors
    } handles;
};

// What numbering the services gives: the attribute database, in which the
// record at index i has handle i + 1, with the attribute RAM and the
// handles of the attributes whose value lives there.
struct AttributeDatabase {
    QVector<Attribute> attributes;
    // The initial content of attribute RAM: what the raw services reserved
    // while being read, then what numbering reserved.
    QByteArray ramData;
    // An attribute's position in this list is its dynamic index.
    QVector<int> dynamicHandles;
    // The element that writes each of those values, in the same order.
    QVector<XmlNode> dynamicSources;
    // The value of the Database Hash characteristic, least significant byte
    // first; empty when the description has none.
    QByteArray databaseHash;
};

struct GattModel;

class Service
{
public:
    virtual ~Service() = default;

    // The service's attributes in handle order, the first getting
    // firstHandle; values kept in RAM are registered in the database.
    virtual Result<QVector<Attribute>> serialise(int firstHandle, GattModel &model, AttributeDatabase &database);
    // How many attributes serialise gives, without making them.
    virtual qint64 attributeCount() const;

    // A new characteristic with the given UUID and id, appended to this service.
    Characteristic &addCharacteristic(UuidRef uuid, const QString &id);

    std::vector<std::unique_ptr<Characteristic>> characteristics;
    QVector<QString> includes;
    QVector<XmlElement> includeElements; // where each include is written, for messages
    QString id;
    UuidRef uuid = 0;
    int startHandle = 0;
    int endHandle = 0;
    bool secondary = false;
    XmlElement element; // where the description writes it, for messages
};

// A service whose attributes the description lists one by one.
class RAWService : public Service
{
public:
    Result<QVector<Attribute>> serialise(int firstHandle, GattModel &model, AttributeDatabase &database) override;
    qint64 attributeCount() const override;

    QVector<Attribute> rawAttributes;
    // Attributes of the description that were counted but not created, as
    // the database was already past MaxAttributes.
    qint64 omittedAttributes = 0;
    // The handle numbering gives the first raw attribute, for the header's
    // names of those with an id. A raw element has no id of its own and
    // keeps the service handles 0: an include cannot name it.
    int firstHandle = 0;
};

// What the reader leaves for the generator: the services in document order,
// the UUID tables, the attribute RAM reserved while reading, the advertising
// mask.
struct GattModel {
    std::vector<std::unique_ptr<Service>> services;
    QByteArray ramData;
    // The distinct UUIDs of exactly 2 bytes, and of any other length, in
    // order of first registration, as the description writes them.
    QVector<QByteArray> uuid16Table;
    QVector<QByteArray> uuid128Table;
    // The reference of every UUID in the tables: a description names the
    // same few UUIDs hundreds of times.
    QHash<QByteArray, UuidRef> uuidRefs;
    // Bit n: the primary service counted n-th is advertised.
    quint32 advertiseMask = 0;
    // The first advertised service past the eight the mask holds, for the error.
    XmlElement advertiseOverflow;

    // The reference of a UUID, registering it on first use; fails when its
    // table is full.
    Result<UuidRef> uuidRef(const QByteArray &uuid);
    // The UUID that a reference names, least significant byte first.
    QByteArray uuidBytes(UuidRef ref) const;
    // The first service with this id, or none.
    const Service *findService(const QString &id) const;
};

// Makes the attribute one whose value lives in attribute RAM: its value
// becomes the RAM descriptor, and the initial value is appended to the RAM
// data. The caller registers the attribute's handle under dynamicIndex.
void makeDynamic(Attribute &attribute, const QByteArray &initialValue, quint8 properties, quint8 permissions,
                 int dynamicIndex, QByteArray &ramData);

// A name by which a message can point the developer at a characteristic:
// its id, or "uuid:" and its UUID.
QString characteristicName(const Characteristic &c, const GattModel &model);

// The value an include declaration serves: the included service's first
// and last handle, then its UUID when it is a 16-bit one. Fails when no
// service has the id the declaration holds.
Result<QByteArray> includeValue(const GattModel &model, const Attribute &include);

// An error of the description or of its image, reported as the message
// followed by an empty line; with the element concerned where there is one.
Error fatal(const QString &message, const XmlNode &node = XmlNode());
// An error whose text is printed as it stands, with one line end added.
Error failure(const QString &text);

// Two bytes, most significant first: the form the UUID tables hold.
QByteArray uint16Bytes(int value);

// The bytes in reverse order: UUIDs go over the air least significant first.
QByteArray reversedBytes(const QByteArray &bytes);
