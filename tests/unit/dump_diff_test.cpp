// gattdump --diff in process: attributes matched by service, characteristic
// and descriptor rather than by handle, the differences in words, and the
// structure that decides whether bonded devices must be told.
#include "diffreport.h"
#include "imagediff.h"

#include <gtest/gtest.h>

namespace {

// Databases written as decoded attributes; handles are given in order.
QByteArray le16(int value)
{
    // Low byte first, the order in which attribute values hold 16-bit numbers: 0x2A19 becomes 19
    // 2A. Bits above the lowest sixteen are dropped, so a value must fit in 0 to 0xFFFF to survive
    // the trip.
    return QByteArray(1, char(value & 0xFF)) + char(value >> 8);
}

// UUIDs and plain numbers share one byte layout here. The separate name tells a reader of the
// tables below which of the two is meant, and its result is what attribute types are compared
// with.
QByteArray uuid16(int value)
{
    return le16(value);
}

// The other builders go through this one, directly or by way of constant(), so the defaults
// matter: no value bytes, and access 0x01, which the report words as "read". The handle is left
// for database() to assign, because it depends on where the attribute ends up in the list.
AttributeEntry entry(int type, Storage storage, const QByteArray &value = {}, quint8 access = 0x01)
{
    AttributeEntry e;
    e.type = uuid16(type);
    e.storage = storage;
    e.value = value;
    e.access = access;
    return e;
}

// The attribute type says that this is a primary service; which service it is lies in the value.
// Everything that follows, up to the next service declaration, belongs to it.
AttributeEntry service(int uuid)
{
    return entry(0x2800, Storage::ServiceUuid, uuid16(uuid));
}

// Differs from service() in the attribute type alone. That lets one case turn a service from
// primary to secondary and expect it to be matched as the same service with a changed type, not as
// one removed and another added.
AttributeEntry secondary(int uuid)
{
    return entry(0x2801, Storage::ServiceUuid, uuid16(uuid));
}

// A characteristic declaration's value handle is written relative to its
// own until the database is numbered: 1 for the next attribute.
struct Declared {
    // First byte of the declaration's value. The expected texts read 0x02 as "read" and 0x0A as
    // "read, write". It is independent of the access given to the value attribute, so a case that
    // changes both expects two lines.
    quint8 properties;
    int uuid;
    // Cases that leave this out get the usual layout, with the value directly after its
    // declaration. With 2 and the declaration at handle 2, the value handle becomes 4 although the
    // value itself is at 3, which is how one case produces a changed value handle.
    int valueOffset = 1;
};

// For attributes whose bytes are part of the image. The report can print these bytes, and
// declarations are built from them too.
AttributeEntry constant(int type, const QByteArray &value)
{
    return entry(type, Storage::Constant, value);
}

// The value bytes stay empty and the size is carried by the descriptor, so two of these can differ
// in length without differing in value.
AttributeEntry ramValue(int type, int length, quint8 access = 0x01)
{
    AttributeEntry e = entry(type, Storage::RamFixed, {}, access);
    // The length is the last field. Changing it from 1 to 2 is what the report words as "1 byte in
    // RAM -> 2 bytes in RAM".
    e.descriptor = RamDescriptor{0x02, 0, 0x1E00, length};
    return e;
}

// Like a RAM value, this has no value bytes: what distinguishes it is kept in configBits. The
// access differs from the default given by entry().
AttributeEntry configuration(int type, int bits)
{
    AttributeEntry e = entry(type, Storage::Configuration, {}, 0x83);
    e.configBits = bits;
    return e;
}

// The two handles are absolute and database() does not adjust them, unlike the value handle of a
// declaration. They must be written for the final numbering: with the included service at handles
// 3 to 6, the value is 03 00 06 00 0F 18. If a test puts attributes in front or lengthens the
// included service, these arguments must change with it.
AttributeEntry include(int first, int last, int uuid)
{
    return entry(0x2802, Storage::Include, le16(first) + le16(last) + uuid16(uuid));
}

// Builds five bytes: properties, two bytes for the value handle, then the UUID. Until database()
// has run, the middle two hold an offset, so {0x12, 0x2A19} gives 12 01 00 19 2A. The result
// should reach the code under test through database() alone.
AttributeEntry declaration(const Declared &d)
{
    return constant(0x2803, QByteArray(1, char(d.properties)) + le16(d.valueOffset) + uuid16(d.uuid));
}

// Turns a list of attributes into the image the tests compare. The list is taken by value, so
// numbering works on a copy and the caller's list keeps its relative offsets. It must be run once
// on a fresh list: running it again on the result would add the handles to value handles that are
// already absolute.
DecodedImage database(QVector<AttributeEntry> attributes)
{
    DecodedImage d;
    // The attributes are written directly and not decoded from bytes, so the flags that describe
    // the image have to be set by hand.
    d.readable = d.laidOut = true;
    for (int i = 0; i < attributes.size(); ++i) {
        AttributeEntry &e = attributes[i];
        // Handles start at 1, since 0 is not a valid attribute handle. This must come before the
        // next step, which adds the handle to the offset.
        e.handle = i + 1;
        // Replaces the offset in bytes 1 and 2 with the absolute handle, two bytes for two, so the
        // UUID after them stays in place. At handle 2, 12 01 00 19 2A becomes 12 03 00 19 2A. The
        // casts to quint8 keep a byte of 0x80 or more from being read as negative and spoiling the
        // sum.
        if (e.type == uuid16(0x2803))
            e.value.replace(1, 2, le16(e.handle + (quint8(e.value.at(1)) | quint8(e.value.at(2)) << 8)));
    }
    d.attributes = attributes;
    return d;
}

// A battery service that notifies its level, then a device information
// service of two constant strings.
QVector<AttributeEntry> battery()
{
    // Four attributes, so at the front of a database it takes handles 1 to 4 and whatever follows
    // starts at 5. The expected lines depend on this count.
    return {service(0x180F), declaration({0x12, 0x2A19}), ramValue(0x2A19, 1), configuration(0x2902, 0x10)};
}

// Five attributes, the model string last. Passing another model changes that one constant and
// leaves all declarations alone, which is why such a case expects one changed value and an
// unchanged structure.
QVector<AttributeEntry> deviceInformation(const QByteArray &model = "M1")
{
    return {service(0x180A), declaration({0x02, 0x2A29}), constant(0x2A29, "Maker"), declaration({0x02, 0x2A24}),
            constant(0x2A24, model)};
}

// The whole last line of a report without structural differences. It must match the report's
// wording exactly, as the test compares full text.
const char Unchanged[] = "structure unchanged: bonded devices need not be told with Service Changed";

// The counterpart of the line above. The handle is the first one at which the two structures
// differ: 4 when a characteristic is appended after handles 1 to 3, for example.
QString changedFrom(int handle)
{
    return QStringLiteral("structure changed from handle %1: bonded devices must be told with Service Changed")
        .arg(handle);
}

// One row of the table: two attribute lists, still unnumbered, and the full report expected for
// going from the older to the newer. The lines are in report order and include the closing one
// about the structure.
struct DiffCase {
    const char *what;
    QVector<AttributeEntry> older, newer;
    QStringList lines;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DiffCase. Without it a failing case would be shown as the raw bytes of the struct instead of by
// its description.
void PrintTo(const DiffCase &c, std::ostream *os)
{
    *os << c.what;
}

// The instantiation below adds a prefix, so these tests run in the suite Matching/Differences.
// That keeps them apart from the plain test named Differences further down, which uses a different
// fixture; GoogleTest does not allow two fixtures in one suite.
class Differences : public ::testing::TestWithParam<DiffCase> {};

// Takes each row through the full path: number both lists, compare them, put the result into
// words. A row therefore fails on a wrong match as well as on a changed phrase.
TEST_P(Differences, ListedLineByLineWithTheStructureLast)
{
    const DiffCase &c = GetParam();
    const ImageDiff diff = diffImages(database(c.older), database(c.newer));
    // Joining both lists into one string checks number, order and text of the lines at once, and
    // lets GoogleTest show a line-by-line difference when they disagree.
    EXPECT_EQ(describeDiff(diff).join(u'\n').toStdString(), c.lines.join(u'\n').toStdString());
}

// To work out a row, count attributes. Battery then device information gives handles 1 to 4 and 5
// to 9; swapped, device information has 1 to 5 and battery 6 to 9, hence "5 -> 1" and "1 -> 6".
// Lines follow the newer order. Instance numbers start at 1. An added or removed service or
// characteristic takes one line with its range of handles, while moves are listed attribute by
// attribute. A row that adds or drops attributes needs every later handle recounted, in the lines
// and in include() alike.
INSTANTIATE_TEST_SUITE_P(
    Matching, Differences,
    ::testing::Values(
        DiffCase{"the same database", battery() + deviceInformation(), battery() + deviceInformation(), {Unchanged}},
        DiffCase{"a constant value changed",
                 battery() + deviceInformation(),
                 battery() + deviceInformation("M2"),
                 {QStringLiteral("changed value of 2A24 Model Number String (service 180A Device Information #1)  "
                                 "value 4D 31 \"M1\" -> 4D 32 \"M2\""),
                  Unchanged}},
        // Matched by UUID, not by handle: every attribute moves.
        DiffCase{"the services swapped",
                 battery() + deviceInformation(),
                 deviceInformation() + battery(),
                 {QStringLiteral("moved   service 180A Device Information #1  handle 5 -> 1"),
                  QStringLiteral("moved   declaration of 2A29 Manufacturer Name String (service 180A Device "
                                 "Information #1)  handle 6 -> 2"),
                  QStringLiteral("moved   value of 2A29 Manufacturer Name String (service 180A Device Information "
                                 "#1)  handle 7 -> 3"),
                  QStringLiteral("moved   declaration of 2A24 Model Number String (service 180A Device Information "
                                 "#1)  handle 8 -> 4"),
                  QStringLiteral("moved   value of 2A24 Model Number String (service 180A Device Information #1)  "
                                 "handle 9 -> 5"),
                  QStringLiteral("moved   service 180F Battery Service #1  handle 1 -> 6"),
                  QStringLiteral("moved   declaration of 2A19 Battery Level (service 180F Battery Service #1)  "
                                 "handle 2 -> 7"),
                  QStringLiteral("moved   value of 2A19 Battery Level (service 180F Battery Service #1)  handle 3 "
                                 "-> 8"),
                  QStringLiteral("moved   2902 Client Characteristic Configuration of 2A19 Battery Level (service "
                                 "180F Battery Service #1)  handle 4 -> 9"),
                  changedFrom(1)}},
        // A second service of one UUID is matched with the second one.
        DiffCase{"the second of two services of one UUID changed",
                 deviceInformation() + deviceInformation(),
                 deviceInformation() + deviceInformation("M2"),
                 {QStringLiteral("changed value of 2A24 Model Number String (service 180A Device Information #2)  "
                                 "value 4D 31 \"M1\" -> 4D 32 \"M2\""),
                  Unchanged}},
        DiffCase{"the second of two services of one UUID removed",
                 deviceInformation() + deviceInformation() + battery(),
                 deviceInformation() + battery(),
                 {QStringLiteral("removed service 180A Device Information #2  handles 6 to 10"),
                  QStringLiteral("moved   service 180F Battery Service #1  handle 11 -> 6"),
                  QStringLiteral("moved   declaration of 2A19 Battery Level (service 180F Battery Service #1)  "
                                 "handle 12 -> 7"),
                  QStringLiteral("moved   value of 2A19 Battery Level (service 180F Battery Service #1)  handle 13 "
                                 "-> 8"),
                  QStringLiteral("moved   2902 Client Characteristic Configuration of 2A19 Battery Level (service "
                                 "180F Battery Service #1)  handle 14 -> 9"),
                  changedFrom(6)}},
        // A characteristic of a UUID the service already has: the new one
        // is the second instance, wherever it stands.
        DiffCase{"a characteristic of one UUID added after the first",
                 {service(0x180F), declaration({0x02, 0x2A19}), constant(0x2A19, "\x64")},
                 {service(0x180F), declaration({0x02, 0x2A19}), constant(0x2A19, "\x64"), declaration({0x02, 0x2A19}),
                  constant(0x2A19, "\x32")},
                 {QStringLiteral("added   characteristic 2A19 Battery Level #2 (service 180F Battery Service #1)  "
                                 "handles 4 to 5"),
                  changedFrom(4)}},
        // Descriptors are matched by type: a description in front of the
        // configuration descriptor moves it.
        DiffCase{"a description added in front of a configuration descriptor",
                 battery(),
                 {service(0x180F), declaration({0x12, 0x2A19}), ramValue(0x2A19, 1), constant(0x2901, "Level"),
                  configuration(0x2902, 0x10)},
                 {QStringLiteral("added   2901 Characteristic User Description of 2A19 Battery Level (service 180F "
                                 "Battery Service #1)  handle 4"),
                  QStringLiteral("moved   2902 Client Characteristic Configuration of 2A19 Battery Level (service "
                                 "180F Battery Service #1)  handle 4 -> 5"),
                  changedFrom(4)}},
        // The text of a description is not in the structure, its handle
        // and type are.
        DiffCase{"a description's text changed",
                 {service(0x180F), declaration({0x02, 0x2A19}), constant(0x2A19, "\x64"), constant(0x2901, "Level")},
                 {service(0x180F), declaration({0x02, 0x2A19}), constant(0x2A19, "\x64"), constant(0x2901, "Charge")},
                 {QStringLiteral("changed 2901 Characteristic User Description of 2A19 Battery Level (service 180F "
                                 "Battery Service #1)  value 4C 65 76 65 6C \"Level\" -> 43 68 61 72 67 65 \"Charge\""),
                  Unchanged}},
        // The extended properties descriptor's value is in the structure.
        DiffCase{"an extended properties value changed",
                 {service(0x180F), declaration({0x82, 0x2A19}), constant(0x2A19, "\x64"), constant(0x2900, le16(1))},
                 {service(0x180F), declaration({0x82, 0x2A19}), constant(0x2A19, "\x64"), constant(0x2900, le16(2))},
                 {QStringLiteral("changed 2900 Characteristic Extended Properties of 2A19 Battery Level (service 180F "
                                 "Battery Service #1)  value 01 00 -> 02 00"),
                  changedFrom(4)}},
        DiffCase{"properties and access changed",
                 {service(0x180F), declaration({0x02, 0x2A19}), ramValue(0x2A19, 1)},
                 {service(0x180F), declaration({0x0A, 0x2A19}), ramValue(0x2A19, 1, 0x03)},
                 {QStringLiteral("changed declaration of 2A19 Battery Level (service 180F Battery Service #1)  "
                                 "properties 02 (read) -> 0A (read, write)"),
                  QStringLiteral("changed value of 2A19 Battery Level (service 180F Battery Service #1)  access read "
                                 "-> read, write"),
                  changedFrom(2)}},
        // A value in RAM shows its size: its initial bytes are not in the image.
        DiffCase{"a RAM value lengthened",
                 {service(0x180F), declaration({0x02, 0x2A19}), ramValue(0x2A19, 1)},
                 {service(0x180F), declaration({0x02, 0x2A19}), ramValue(0x2A19, 2)},
                 {QStringLiteral("changed value of 2A19 Battery Level (service 180F Battery Service #1)  value 1 byte "
                                 "in RAM -> 2 bytes in RAM"),
                  Unchanged}},
        DiffCase{"a constant value moved into RAM",
                 {service(0x180F), declaration({0x02, 0x2A19}), constant(0x2A19, "\x64")},
                 {service(0x180F), declaration({0x02, 0x2A19}), ramValue(0x2A19, 1)},
                 {QStringLiteral("changed value of 2A19 Battery Level (service 180F Battery Service #1)  storage "
                                 "constant -> RAM fixed"),
                  Unchanged}},
        DiffCase{"a primary service made secondary",
                 {service(0x180F), declaration({0x02, 0x2A19}), constant(0x2A19, "\x64")},
                 {secondary(0x180F), declaration({0x02, 0x2A19}), constant(0x2A19, "\x64")},
                 {QStringLiteral("changed service 180F Battery Service #1  type 2800 Primary Service -> 2801 Secondary "
                                 "Service"),
                  changedFrom(1)}},
        // A declaration that moves with its value is not a changed value
        // handle; one whose value handle no longer follows it is.
        DiffCase{"a value handle that no longer follows its declaration",
                 {service(0x180F), declaration({0x02, 0x2A19}), constant(0x2A19, "\x64")},
                 {service(0x180F), declaration({0x02, 0x2A19, 2}), constant(0x2A19, "\x64")},
                 {QStringLiteral("changed declaration of 2A19 Battery Level (service 180F Battery Service #1)  value "
                                 "handle 3 -> 4"),
                  changedFrom(2)}},
        // An include is matched by the service it names; its handles follow
        // that service.
        DiffCase{"an included service that grows",
                 QVector<AttributeEntry>{service(0x1812), include(3, 6, 0x180F), secondary(0x180F),
                                         declaration({0x12, 0x2A19}), ramValue(0x2A19, 1),
                                         configuration(0x2902, 0x10)},
                 QVector<AttributeEntry>{service(0x1812), include(3, 8, 0x180F), secondary(0x180F),
                                         declaration({0x12, 0x2A19}), ramValue(0x2A19, 1),
                                         configuration(0x2902, 0x10), declaration({0x02, 0x2A1A}),
                                         constant(0x2A1A, "\x01")},
                 {QStringLiteral("changed include of 180F Battery Service (service 1812 Human Interface Device #1)  "
                                 "included handles 3 to 6 -> 3 to 8"),
                  QStringLiteral("added   characteristic 2A1A Battery Power State (service 180F Battery Service #1)  "
                                 "handles 7 to 8"),
                  changedFrom(2)}},
        // What was removed is listed where it stood: after the new place of
        // the attribute before it.
        DiffCase{"a service added in front and one removed at the end",
                 {service(0x180F), declaration({0x02, 0x2A19}), constant(0x2A19, "\x64"), service(0x180A),
                  declaration({0x02, 0x2A29}), constant(0x2A29, "Maker")},
                 {service(0x1801), declaration({0x20, 0x2A05}), ramValue(0x2A05, 4), service(0x180F),
                  declaration({0x02, 0x2A19}), constant(0x2A19, "\x64")},
                 {QStringLiteral("added   service 1801 Generic Attribute Profile #1  handles 1 to 3"),
                  QStringLiteral("moved   service 180F Battery Service #1  handle 1 -> 4"),
                  QStringLiteral("moved   declaration of 2A19 Battery Level (service 180F Battery Service #1)  "
                                 "handle 2 -> 5"),
                  QStringLiteral("moved   value of 2A19 Battery Level (service 180F Battery Service #1)  handle 3 -> 6"),
                  QStringLiteral("removed service 180A Device Information #1  handles 4 to 6"),
                  changedFrom(1)}},
        // Attributes ahead of any service declaration, as a raw service
        // may write them, are matched by type.
        DiffCase{"an attribute before the first service",
                 {constant(0x2A00, "a"), service(0x180F)},
                 {constant(0x2A00, "b"), service(0x180F)},
                 {QStringLiteral("changed 2A00 Device Name (before the first service)  value 61 \"a\" -> 62 \"b\""),
                  Unchanged}}));

// Checks the fields of the differences themselves, which the text comparison above sees only
// through their wording. Battery held handles 1 to 4 and is gone; device information goes from 5
// to 9 to 1 to 5.
TEST(Differences, AddedAndRemovedServicesAreOneDifferenceOfTheirHandles)
{
    const ImageDiff diff = diffImages(database(battery() + deviceInformation()), database(deviceInformation()));
    // Must be an ASSERT: the next line takes the first element, which an empty list does not have.
    ASSERT_FALSE(diff.differences.isEmpty());
    // The removal comes first because no attribute stood before the battery service in the older
    // database.
    const Difference &removed = diff.differences.first();
    EXPECT_EQ(removed.change, Change::Removed);
    EXPECT_EQ(removed.place.role, Role::Service);
    // Both ends are compared as one pair. Four attributes lead to a single difference that spans
    // them, not to four.
    EXPECT_EQ(std::make_pair(removed.oldFirst, removed.oldLast), std::make_pair(1, 4));
    // 0 is no valid handle, so it marks that the service has no place in the newer database.
    EXPECT_EQ(removed.newFirst, 0);
    EXPECT_TRUE(removed.structural);
    EXPECT_TRUE(diff.structureChanged);
    // Handle 1 held the battery declaration and now holds the one of device information, so the
    // structures part at the very first attribute.
    EXPECT_EQ(diff.structureChangedFrom, 1);
    // The other service's attributes all moved up by 4, none added or removed.
    for (qsizetype i = 1; i < diff.differences.size(); ++i) {
        // Starts at index 1, after the removal. Old minus new is 4 throughout, the size of the
        // removed service: 5 - 1 for the service declaration down to 9 - 5 for the model string.
        const Difference &d = diff.differences.at(i);
        EXPECT_EQ(d.change, Change::Moved) << i;
        EXPECT_EQ(d.oldFirst - d.newFirst, 4) << i;
    }
    // The loop would pass with no moves at all, so the total is checked too: one removal and five
    // moves make 6.
    EXPECT_EQ(diff.differences.size(), 1 + deviceInformation().size());
}

// The places of one database: the service by UUID and instance, the
// characteristic by UUID and instance within it, the role, and a
// descriptor's type and instance within its characteristic.
TEST(AttributePlaces, ServicesCharacteristicsAndDescriptorsCountedWithinTheirScope)
{
    // Twelve attributes with repeats at three levels: two 2901 descriptors in one characteristic,
    // two 2A19 characteristics in one service, and two 180F services. The 2901 at handle 9 must
    // count as 1 again because a new characteristic began at 7, and the 2A19 at handle 11 as 1
    // because a new service began at 10.
    const DecodedImage d = database({service(0x180F), declaration({0x12, 0x2A19}), ramValue(0x2A19, 1),
                                     constant(0x2901, "a"), constant(0x2901, "b"), configuration(0x2902, 0x10),
                                     declaration({0x02, 0x2A19}), constant(0x2A19, "\x01"), constant(0x2901, "c"),
                                     service(0x180F), declaration({0x02, 0x2A19}), constant(0x2A19, "\x02")});
    // One row for each attribute, in handle order. A characteristic instance of 0 marks a service
    // declaration, which lies in no characteristic; real instances count from 1.
    const struct {
        int serviceInstance, characteristicInstance;
        Role role;
        int type, typeInstance; // 0: no type in the place
    } expected[] = {
        {1, 0, Role::Service, 0, 0},         {1, 1, Role::Declaration, 0, 0}, {1, 1, Role::Value, 0, 0},
        {1, 1, Role::Descriptor, 0x2901, 1}, {1, 1, Role::Descriptor, 0x2901, 2}, {1, 1, Role::Descriptor, 0x2902, 1},
        {1, 2, Role::Declaration, 0, 0},     {1, 2, Role::Value, 0, 0},       {1, 2, Role::Descriptor, 0x2901, 1},
        {2, 0, Role::Service, 0, 0},         {2, 1, Role::Declaration, 0, 0}, {2, 1, Role::Value, 0, 0},
    };
    const QVector<Place> places = attributePlaces(d);
    // The loop indexes both lists with one counter, so a different length has to end the test here
    // before it reads past the end of the array.
    ASSERT_EQ(places.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < places.size(); ++i) {
        const Place &p = places.at(i);
        const auto &e = expected[i];
        // Both services have the same UUID, so the instance number is what tells their attributes
        // apart.
        EXPECT_EQ(p.service, uuid16(0x180F)) << i;
        EXPECT_EQ(p.serviceInstance, e.serviceInstance) << i;
        // Instance 0 goes with an empty UUID. The two fields must agree, otherwise a service
        // declaration would look like part of a characteristic.
        EXPECT_EQ(p.characteristic, e.characteristicInstance ? uuid16(0x2A19) : QByteArray()) << i;
        EXPECT_EQ(p.characteristicInstance, e.characteristicInstance) << i;
        EXPECT_EQ(p.role, e.role) << i;
        // The type is filled in for descriptors alone. Declarations and values are identified by
        // their role, so their place leaves it empty and the type instance 0.
        EXPECT_EQ(p.type, e.type ? uuid16(e.type) : QByteArray()) << i;
        EXPECT_EQ(p.typeInstance, e.typeInstance) << i;
    }
}

// What the structure covers: declarations and the extended properties
// descriptor with their values, the other descriptors of the Database Hash
// by handle and type, nothing else.
TEST(DatabaseStructure, DeclarationsWithValuesTheHashedDescriptorsByTypeAlone)
{
    // Handles run from 1 to 12. The list need not be a sensible database: the service includes
    // itself, and a second 2A19 value follows the descriptors without a declaration. What counts
    // is that each kind of attribute occurs, both those the structure covers and those it leaves
    // out.
    const DecodedImage d = database({service(0x180F), include(1, 1, 0x180F), declaration({0x82, 0x2A19}),
                                     ramValue(0x2A19, 1), constant(0x2900, le16(1)), constant(0x2901, "a"),
                                     configuration(0x2902, 0x10), configuration(0x2903, 0x01), constant(0x2904, "f"),
                                     constant(0x2905, le16(6)), constant(0x2906, "r"), constant(0x2A19, "v")});
    const QVector<StructureItem> items = databaseStructure(d);
    // Handles 4, 11 and 12 are absent: the two 2A19 values and the 2906 descriptor. The remaining
    // items keep their own handles and are not renumbered. The declaration at 3 carries value
    // handle 4, as database() wrote it. From 2901 on the values are empty although the attributes
    // have contents, which is why a new description text leaves the structure unchanged.
    const QVector<StructureItem> expected{
        {1, uuid16(0x2800), uuid16(0x180F)},
        {2, uuid16(0x2802), le16(1) + le16(1) + uuid16(0x180F)},
        {3, uuid16(0x2803), QByteArray::fromHex("82") + le16(4) + uuid16(0x2A19)},
        {5, uuid16(0x2900), le16(1)},
        {6, uuid16(0x2901), {}},
        {7, uuid16(0x2902), {}},
        {8, uuid16(0x2903), {}},
        {9, uuid16(0x2904), {}},
        {10, uuid16(0x2905), {}},
    };
    // Guards the indexing below, and also catches an extra item at the end, such as the 2906
    // descriptor or the last value, which a comparison of the first nine would miss.
    ASSERT_EQ(items.size(), expected.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        EXPECT_TRUE(items.at(i) == expected.at(i)) << i << " handle " << items.at(i).handle;
}

} // namespace
