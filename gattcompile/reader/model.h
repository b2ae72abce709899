// The in-memory model of a GATT description: what the reader fills and the
// generator turns into the attribute database image.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

class GATTParser;

// One byte naming a UUID: bit 7 clear, an index into the 16-bit table; bit 7
// set, the low 7 bits index the 128-bit table.
using UuidRef = quint8;
constexpr UuidRef Uuid128Flag = 0x80;
constexpr UuidRef NoType = 0xFF; // spacer attributes of raw services

// Bluetooth GATT declaration and descriptor types.
enum GattType : quint16 {
    PrimaryServiceType = 0x2800,
    SecondaryServiceType = 0x2801,
    IncludeType = 0x2802,
    CharacteristicType = 0x2803,
    UserDescriptionType = 0x2901,
    ClientConfigurationType = 0x2902,
    ServerConfigurationType = 0x2903,
};

// GATT characteristic properties, as the declaration's first byte carries them.
enum Property : quint8 {
    BroadcastProperty = 0x01,
    ReadProperty = 0x02,
    WriteNoResponseProperty = 0x04,
    WriteProperty = 0x08,
    NotifyProperty = 0x10,
    IndicateProperty = 0x20,
};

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
enum Access : quint8 {
    ReadableAccess = 0x01,
    WritableAccess = 0x02,
    AuthenticatedReadAccess = 0x08,
    AuthenticatedWriteAccess = 0x10,
    WriteNoResponseAccess = 0x80,
};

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
    // How the image stores the attribute.
    enum Kind {
        ConstantKind = 4,
        ServiceDeclarationKind = 5,
        RamValueKind = 6,
        RamVariableValueKind = 7,
        ConfigurationKind = 8,
        PrivacyFlagKind = 10,
        ReconnectionAddressKind = 11,
        UserValueKind = 12,
        IncludeKind = 0x1000,
    };
    // What `value` holds.
    enum Source {
        ValueBytesSource = 0,
        RamDescriptorSource = 1,
        IncludeIdSource = 2,
    };

    int kind = ConstantKind;
    int source = ValueBytesSource;
    UuidRef type = 0;
    quint8 access = ReadableAccess;
    QByteArray value;
    QByteArray id;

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
    int valueKind = ConstantValue;
    QByteArray value;
    quint8 properties = 0;
    quint8 permissions = 0;
    QByteArray description;
    QByteArray id;
};

class Service
{
public:
    virtual ~Service();

    // The service's attributes in handle order, the first getting firstHandle.
    virtual QVector<Attribute *> serialise(int firstHandle, GATTParser &parser);

    // A new characteristic with the given UUID and id, appended to this service.
    Characteristic *addCharacteristic(UuidRef uuid, const QString &id);

    QVector<Characteristic *> characteristics;
    QVector<QString> includes;
    QString id;
    UuidRef uuid = 0;
    int startHandle = 0;
    int endHandle = 0;
    bool secondary = false;
    // Attributes of the description that were counted but not created, as
    // the database was already past MaxAttributes: numbering refuses it.
    qint64 omittedAttributes = 0;
};

// A service whose attributes the description lists one by one.
class RAWService : public Service
{
public:
    QVector<Attribute *> serialise(int firstHandle, GATTParser &parser) override;

    QVector<Attribute *> rawAttributes;
};

// Two bytes, most significant first: the form the UUID tables hold.
QByteArray uint16Bytes(int value);

// The bytes in reverse order: UUIDs go over the air least significant first.
QByteArray reversedBytes(const QByteArray &bytes);
