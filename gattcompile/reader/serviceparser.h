// The parsers of the top-level elements of a GATT description, one per
// element name.
#pragma once

#include "model.h"
#include "reading.h"

#include "xmldocument.h"

class GATTParser;

// The text of an element, with a warning when it runs over several lines:
// its line ends and indentation are part of the value.
QString singleLineText(DocumentReading &reading, const XmlElement &element);

// The first element of this name below the given one, at any depth, in
// document order, which counts as read; a null element when there is none.
XmlElement firstDescendant(DocumentReading &reading, const XmlElement &element, const QString &name);

// An id attribute, kept as written. A control character in it (an XML
// attribute carries one through a character reference such as &#10;) is
// warned of, as `what` and the id holding it, and what it does (`effect`):
// the diagnostics and the listing show it escaped, a header name has '_'
// for it, and an include must write it too to match.
QString readId(DocumentReading &reading, const XmlElement &element, const QString &what, const QString &effect);

class ServiceParser
{
public:
    explicit ServiceParser(GATTParser *owner) : owner(owner) {}
    virtual ~ServiceParser() = default;

    // Reads one top-level element into a new service of the owner's model.
    virtual Status parse(const XmlElement &element) = 0;

    // The property and permission bits that an element's attributes set;
    // bonded_read and bonded_write, which no access bit holds, are warned
    // of where no rule of the element's own refuses them.
    void parseProperties(const XmlElement &element, quint8 &properties, quint8 &permissions,
                         bool warnUnbound = true);
    // A characteristic's initial value, its kind and its variable-length bit,
    // from its value element; source is the element that writes the
    // characteristic.
    Status parseValue(const XmlElement &element, const XmlElement &source, Characteristic &characteristic);
    // A value of `type="database_hash"`: room for the hash, which only the
    // Database Hash characteristic takes.
    Status takeDatabaseHash(const XmlElement &element, Characteristic &characteristic);
    // Where a value that is not the application's is kept: in flash when
    // const, else in RAM; warns, at source, of a write to one in flash.
    void placeValue(const XmlElement &source, Characteristic &characteristic);
    // The reference of the UUID in an element's `uuid` attribute; only 16-bit
    // and 128-bit UUIDs are accepted.
    Result<UuidRef> parseUuid(const XmlElement &element);
    // One attribute written out whole, a raw `attribute` or a `descriptor`:
    // its type, properties, value and id. A value served by the application
    // (`type="user"`) is a user value; a writable one lives in attribute
    // RAM; any other is a constant.
    Result<WrittenAttribute> parseLiteralAttribute(const XmlElement &element);
    // A new primary service of the owner's model with a fixed 16-bit UUID
    // and id, as the profiles that the format builds in define them.
    Result<Service *> addFixedService(const XmlElement &element, quint16 uuid, const QString &id);

    GATTParser *owner;
};

class GenericServiceParser : public ServiceParser
{
public:
    using ServiceParser::ServiceParser;
    Status parse(const XmlElement &element) override;

private:
    Status parseDescriptors(const XmlElement &source, Characteristic &characteristic);
};

class RAWServiceParser : public ServiceParser
{
public:
    using ServiceParser::ServiceParser;
    Status parse(const XmlElement &element) override;

private:
    // Attributes created so far by all raw elements of the description.
    int createdAttributes = 0;
};

class GAPServiceParser : public ServiceParser
{
public:
    using ServiceParser::ServiceParser;
    Status parse(const XmlElement &element) override;
};

class TXPowerServiceParser : public ServiceParser
{
public:
    using ServiceParser::ServiceParser;
    Status parse(const XmlElement &element) override;
};
