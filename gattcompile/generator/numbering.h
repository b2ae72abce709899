// Numbering the attribute database: every service of the model turned into
// its run of attributes, in document order, with the handles that the
// listing, the header and include declarations give.
#pragma once

#include "imagelayout.h"
#include "model.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// Access bits of an attribute as the device's stack checks them.
using ImageLayout::AuthenticatedReadAccess;
using ImageLayout::AuthenticatedWriteAccess;
using ImageLayout::ReadableAccess;
using ImageLayout::WritableAccess;
using ImageLayout::WriteNoResponseAccess;

// The RAM descriptor, the value of an attribute kept in attribute RAM.
using ImageLayout::DescriptorDynamicIndex;
using ImageLayout::DescriptorLength;
using ImageLayout::DescriptorOffset;
using ImageLayout::DescriptorProperties;
using ImageLayout::RamDescriptorLength;

// A named piece of the output image, for the memory report.
struct ImageSection {
    int size = 0;
    QString name;
};

// One record of the attribute database, as the image stores it.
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
    // Where the description writes it, for messages; none for what
    // gattcompile generates.
    ElementPlace place;
};

// The access bits of an attribute from the property and permission bytes
// that the description gives it.
quint8 accessBits(quint8 properties, quint8 permissions);

// The handles that numbering gives a characteristic's attributes; 0 for
// those it has none of.
struct CharacteristicHandles {
    int value = 0;
    int description = 0;
    int clientConfiguration = 0;
    int serverConfiguration = 0;
    QVector<int> descriptors; // one for each of its descriptors
    int end = 0; // the handle after its last attribute
};

// The handles of a service: the range of a service with a declaration (a
// raw service keeps 0 and 0: an include cannot name it), the handle of a
// raw service's first attribute, and those of each characteristic.
struct ServiceHandles {
    int first = 0;
    int last = 0;
    int firstRaw = 0;
    QVector<CharacteristicHandles> characteristics;
};

// What numbering the model gives: the attribute database, in which the
// record at index i has handle i + 1, the handles of each service, the
// attribute RAM with the handles of the attributes whose value lives there,
// and the UUID tables with the declaration and descriptor types registered.
struct Numbering {
    QVector<Attribute> attributes;
    QVector<ServiceHandles> services; // one for each of the model's services
    UuidTables uuids;
    // The initial content of attribute RAM: the values of the attributes
    // that the description writes out whole, in document order, then those
    // of the characteristics, in handle order.
    QByteArray ramData;
    // An attribute's position in this list is its dynamic index.
    QVector<int> dynamicHandles;
    // The element that writes each of those values, in the same order.
    QVector<ElementPlace> dynamicSources;
    // The value of the Database Hash characteristic, least significant byte
    // first; empty when the description has none.
    QByteArray databaseHash;
};

// The handles of a characteristic's attributes when its declaration has
// the handle `declaration`.
CharacteristicHandles characteristicHandles(const Characteristic &c, int declaration);

// How many attributes a service takes in the database.
qint64 attributeCount(const Service &service);

// The numbered database of the model. A description of more than
// MaxAttributes attributes is refused with its whole count.
Result<Numbering> numberAttributes(const GattModel &model);

// The value an include declaration serves: the included service's first
// and last handle, then its UUID when it is a 16-bit one. Fails when no
// service has the id the declaration holds.
Result<QByteArray> includeValue(const GattModel &model, const Numbering &numbering, const Attribute &include);
