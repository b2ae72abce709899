// The Database Hash: which attributes and which of their parts it covers,
// and the digest, against values computed with another AES-CMAC
// implementation (Python's cryptography) over the same bytes.
#include "databasehash.h"
#include "gattparser.h"
#include "numbering.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Spaces group the digits of the tables and are dropped before decoding. The digits stand in the
// order of the bytes, so type 2800 is written "0028".
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Both sides of a comparison go through this, so grouping in the expected text cannot matter and a
// mismatch prints as readable bytes.
std::string hexOf(const QByteArray &bytes)
{
    return bytes.toHex(' ').toStdString();
}

// 00002800-0000-1000-8000-00805F9B34FB, least significant byte first.
const char BasePrimaryService[] = "FB 34 9B 5F 80 00 00 80 00 10 00 00 00 28 00 00";

// Compares the bytes before they are digested, since a wrong digest could not show which part was
// wrong. Handles are given as numbers and turned round by the code under test: 1 becomes 01 00 and
// 0x1234 becomes 34 12. Types and values are already least significant byte first, so a service
// 180F at handle 1 gives 01 00 00 28 0F 18.
TEST(DatabaseHash, WhatTheMessageHolds)
{
    const struct {
        const char *what;
        QVector<HashedAttribute> attributes;
        const char *message;
    } cases[] = {
        {"a declaration: handle, type and value, least significant byte first",
         {{1, hex("0028"), hex("0F18")}}, "0100 0028 0F18"},
        {"a characteristic declaration and its value, which is not hashed",
         {{2, hex("0328"), hex("0203 00 192A")}, {3, hex("192A"), hex("64")}}, "0200 0328 020300192A"},
        {"an include and extended properties, with their values",
         {{7, hex("0228"), hex("0100 0500 0F18")}, {9, hex("0029"), hex("0100")}},
         "0700 0228 010005000F18 0900 0029 0100"},
        {"descriptors whose values are not hashed: 2901 to 2905",
         {{4, hex("0129"), hex("41")}, {5, hex("0229"), hex("0100")}, {6, hex("0329"), hex("0000")},
          {7, hex("0429"), hex("0400AD27010000")}, {8, hex("0529"), hex("0700")}},
         "0400 0129 0500 0229 0600 0329 0700 0429 0800 0529"},
        {"descriptors the hash does not cover: 2906 to 2908",
         {{4, hex("0629"), hex("00")}, {5, hex("0829"), hex("0001")}}, ""},
        {"a spacer has no type", {{4, QByteArray(), QByteArray()}}, ""},
        {"a handle past 255", {{0x1234, hex("0029"), hex("0000")}}, "3412 0029 0000"},
        {"a 128-bit type in the base UUID's form counts, as its 16 bytes",
         {{1, hex(BasePrimaryService), hex("0F18")}}, "0100 FB349B5F80000080001000000028 0000 0F18"},
        {"another 128-bit type does not",
         {{1, hex("FB 34 9B 5F 80 00 00 80 00 10 00 00 00 28 00 01"), hex("0F18")}}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hexOf(databaseHashMessage(c.attributes)), hexOf(hex(c.message))) << c.what;
}

// The second row holds the hash's own value attribute, at handle 3. Its type 2B2A is not covered,
// so the sixteen zero bytes do not enter the message and the hash does not depend on itself. The
// third row leaves that attribute out for the same reason. There the properties byte goes from 02
// to 12 (notify added), and the client configuration at handle 4 adds its handle and type.
TEST(DatabaseHash, DigestIsTheCmacServedLeastSignificantByteFirst)
{
    const struct {
        const char *what;
        QVector<HashedAttribute> attributes;
        const char *hash;
    } cases[] = {
        {"no attribute: the CMAC of no bytes", {}, "F9 2F D7 62 A8 EF CE 6D 17 7E EF 46 4B C1 87 43"},
        {"a service and the Database Hash's declaration",
         {{1, hex("0028"), hex("0118")}, {2, hex("0328"), hex("0203002A2B")}, {3, hex("2A2B"), QByteArray(16, 0)}},
         "4A 40 AA AD A5 BC CC EB 66 A5 F5 21 69 A2 FA 1D"},
        {"the same, the declaration notifying, with its client configuration",
         {{1, hex("0028"), hex("0118")}, {2, hex("0328"), hex("1203002A2B")}, {4, hex("0229"), QByteArray()}},
         "84 6C 35 75 7A 9E 9C 8D 60 96 13 92 AC 3C D9 DB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hexOf(databaseHash(c.attributes)), hexOf(hex(c.hash))) << c.what;
}

// The hash goes where the description asks for it: a constant's bytes, or
// a RAM value's initial bytes at its own offset, after the RAM that raw
// attributes reserved while the description was read.
TEST(DatabaseHash, StoredInTheValueItReplaces)
{
    const struct {
        const char *what;
        QByteArray body;
        bool constant;
    } cases[] = {
        {"a constant", "<characteristic uuid='2B2A'><properties read='true' const='true'/>"
                       "<value type='database_hash'/></characteristic>", true},
        {"a RAM value", "<characteristic uuid='2B2A'><properties read='true'/>"
                        "<value type='database_hash'/></characteristic>", false},
    };
    for (const auto &c : cases) {
        GATTParser parser;
        // The raw attribute comes first so that it takes handle 1 and RAM bytes 0 to 2. A hash
        // wrongly written at offset 0 would then overwrite 01 02 03 and show.
        const Status read = parser.readDocument("<gatt><raw><attribute uuid='2A19' write='true' value='010203'/></raw>"
                                                "<service uuid='1801'>" + c.body + "</service></gatt>");
        ASSERT_TRUE(read.ok()) << c.what;
        const Result<Numbering> database = numberAttributes(parser.model);
        ASSERT_TRUE(database.ok()) << c.what;
        const QByteArray &hash = database->databaseHash;
        // Checked before the comparisons below, because an empty hash would equal an empty value
        // and let the constant's row pass.
        ASSERT_EQ(hash.size(), DatabaseHashLength) << c.what;
        // Handles: 1 the raw attribute, 2 the service, 3 the declaration, 4 the value.
        const Attribute &value = database->attributes.at(3);
        if (c.constant) {
            // A constant carries the 16 bytes in the attribute itself, and RAM keeps just the raw
            // attribute's three.
            EXPECT_EQ(hexOf(value.value), hexOf(hash)) << c.what;
            EXPECT_EQ(hexOf(database->ramData), "01 02 03") << c.what;
        } else {
            // The bytes are properties 02 (read), dynamic index 1 after the raw attribute's 0,
            // offset 03 00 and length 10 in hex.
            EXPECT_EQ(hexOf(value.value), "02 01 03 00 10") << c.what; // RAM descriptor: offset 3, 16 bytes
            EXPECT_EQ(hexOf(database->ramData), hexOf(hex("010203") + hash)) << c.what;
        }
    }
}

// The value's type asks for the hash, not the UUID: 2B2A with an ordinary hex value gets none and
// keeps its byte. Index 2 is handle 3, the value after the service and its declaration.
TEST(DatabaseHash, NoneWithoutTheHashCharacteristic)
{
    GATTParser parser;
    ASSERT_TRUE(parser.readDocument("<gatt><service uuid='1801'><characteristic uuid='2B2A'>"
                                    "<properties read='true' const='true'/><value type='hex'>00</value>"
                                    "</characteristic></service></gatt>")
                    .ok());
    const Result<Numbering> database = numberAttributes(parser.model);
    ASSERT_TRUE(database.ok());
    EXPECT_TRUE(database->databaseHash.isEmpty());
    EXPECT_EQ(hexOf(database->attributes.at(2).value), "00");
}

} // namespace
