// The fuzzer's reading of the decoder's check: remarks on characteristic
// and include declarations are excused only where a raw service may have
// written them.
#include "imagecheck.h"

#include <gtest/gtest.h>

namespace {

// A raw service found by the fuzzer: a characteristic declaration of one
// byte, written as given.
const QByteArray rawDeclaration = "<gatt>\n  <raw>\n    <attribute uuid=\"2803\" read=\"true\" value=\"01\"/>\n"
                                  "  </raw>\n</gatt>\n";
// The control description: it has no raw service and no declaration-typed characteristic, so
// nothing in it can excuse a remark. Where a case using it still expects true, the excuse must
// come from the diagnostics.
const QByteArray genericService = "<gatt>\n  <service uuid=\"180f\">\n    <characteristic uuid=\"2a19\">\n"
                                  "      <properties read=\"true\"/>\n    </characteristic>\n  </service>\n</gatt>\n";

// The one-byte value 01 of rawDeclaration read as a declaration. A whole one holds a property
// byte, a two-byte handle and a UUID: 1 + 2 + 2 = 5 bytes, or 1 + 2 + 16 = 19.
const QByteArray shortDeclaration = "out.bin: handle 1: its characteristic declaration has 1 bytes, not 5 or 19\n";
// A second kind of declaration remark, about the handle rather than the length. A raw service
// excuses it, but the warning about write on a constant does not.
const QByteArray wrongHandle =
    "out.bin: handle 3: the characteristic declaration points at handle 9, not at the next handle 4\n";
// A raw include declaration of two bytes, found by the fuzzer: the decoder
// names its length, or, at four bytes, the handles it names.
const QByteArray rawInclude = "<gatt>\n  <raw>\n    <attribute uuid=\"2802\" read=\"true\" value=\"0f18\"/>\n"
                              "  </raw>\n</gatt>\n";
// The value 0f18 is two bytes. An include holds two handles, 4 bytes, and with a 16-bit service
// UUID 6.
const QByteArray shortInclude = "out.bin: handle 1: its include declaration has 2 bytes, not 4 or 6\n";
// One sample of each include remark, not the output of one image: the first line has a database of
// one handle while the third speaks of handle 2. Every line has to be excused for the report to
// be.
const QByteArray includeRemarks =
    "out.bin: handle 1: the include names handles 5 to 9, outside the database's 1 to 1\n"
    "out.bin: handle 1: the include's first handle 1 is not a service declaration\n"
    "out.bin: handle 1: the include names the service 180F, but handle 2 declares 180A\n"
    "out.bin: handle 1: the include leaves out the 16-bit UUID 180F of handle 2\n";
// A characteristic of type 2803 without properties, found by the fuzzer:
// its empty value is a characteristic declaration to the decoder.
const QByteArray declarationTyped = "<gatt>\n  <service uuid=\"180F\">\n    <characteristic uuid=\"2803\"/>\n"
                                    "  </service>\n</gatt>\n";
// Handle 1 is the service declaration and 2 the characteristic's own declaration, so the empty
// value of declarationTyped is at handle 3.
const QByteArray emptyDeclaration = "out.bin: handle 3: its characteristic declaration has 0 bytes, not 5 or 19\n";
// Position 3:5 is the characteristic element of declarationTyped. Without this text the same
// description and report are not excused, so the type 2803 in the description is not enough.
const QByteArray declarationTypeWarning =
    "gatt.xml:3:5: warning: <characteristic> of type 2803 has the type of a characteristic declaration: a client"
    " takes its value attribute for one\n";
// Damage to the image's structure, which no description explains. Appended to an otherwise excused
// report, it must turn the whole answer to false.
const QByteArray brokenTable = "out.bin: the 16-bit UUID table has 5 bytes, an odd number\n";

// Cases fill the members by position, and diagnostics comes last so that a case may leave it out,
// which means the compiler said nothing.
struct ReportCase {
    const char *name;
    QByteArray description;
    QByteArray report;
    bool excused;
    QByteArray diagnostics = QByteArray(); // what the compiler said of the description
};

// This remark also speaks of a characteristic declaration, yet it needs the compiler's warning to
// be excused when there is no raw service.
const QByteArray writeOnConstant =
    "out.bin: handle 2: the characteristic declaration allows write, but its value at handle 3 is a constant,"
    " which nothing can write\n";
const QByteArray warnedOfIt = "gatt.xml:3:5: warning: write on a constant value: the value is in flash and no write"
                              " can change it; drop const to keep it in RAM, or drop write and write_no_response\n";

// GoogleTest finds this overload through the namespace of its argument, so it must stay beside the
// type. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const ReportCase &c, std::ostream *os)
{
    *os << c.name;
}

class DescriptionExplains : public ::testing::TestWithParam<ReportCase> {};

TEST_P(DescriptionExplains, OnlyDeclarationRemarksOfARawServiceOrWriteOnAConstant)
{
    const ReportCase &c = GetParam();
    // The call takes the diagnostics before the report, the reverse of the member order in
    // ReportCase. Both are QByteArray, so swapping them would still compile.
    EXPECT_EQ(descriptionExplains(c.description, c.diagnostics, c.report), c.excused) << c.name;
}

// Most excused cases have a counterpart that differs in one input, which shows what the excuse
// rests on. The empty report expects false: a failure that says nothing is not explained, although
// it holds no line to object to.
INSTANTIATE_TEST_SUITE_P(
    Reports, DescriptionExplains,
    ::testing::Values(ReportCase{"a raw declaration of one byte", rawDeclaration, shortDeclaration, true},
                      ReportCase{"several declaration remarks with a raw service", rawDeclaration,
                                 shortDeclaration + wrongHandle, true},
                      ReportCase{"a declaration remark without a raw service", genericService, shortDeclaration,
                                 false},
                      ReportCase{"a broken table beside a raw declaration", rawDeclaration,
                                 shortDeclaration + brokenTable, false},
                      ReportCase{"a failure without a report", rawDeclaration, "", false},
                      ReportCase{"a raw include declaration of two bytes", rawInclude, shortInclude, true},
                      ReportCase{"what a raw include names", rawInclude, includeRemarks, true},
                      ReportCase{"an include remark without a raw service", genericService, shortInclude, false},
                      ReportCase{"a broken table beside a raw include", rawInclude, shortInclude + brokenTable, false},
                      ReportCase{"a characteristic of a declaration's type, warned of", declarationTyped,
                                 emptyDeclaration, true, declarationTypeWarning},
                      ReportCase{"a characteristic of a declaration's type without the warning", declarationTyped,
                                 emptyDeclaration, false},
                      ReportCase{"the warning excuses no broken table", declarationTyped,
                                 emptyDeclaration + brokenTable, false, declarationTypeWarning},
                      ReportCase{"write on a constant the compiler warned of", genericService, writeOnConstant, true,
                                 warnedOfIt},
                      ReportCase{"write on a constant without the compiler's warning", genericService, writeOnConstant,
                                 false},
                      ReportCase{"the warning excuses no other remark", genericService, writeOnConstant + wrongHandle,
                                 false, warnedOfIt}));

// A Database Hash value that gattcompile did not compute is excused only
// where gattcompile warned of it.
const QByteArray staleHash = "out.bin: handle 3: its Database Hash  is not the database's hash F3 F1 DB C5 7A FC 31 2A D2"
                             " 06 19 C8 73 C2 0A 87: it was computed for another database\n";
// The second remark that unhashedWarning excuses: a Database Hash is 16 bytes long, and this value
// has 1.
const QByteArray hashInRam = "out.bin: handle 3: its Database Hash takes 1 byte of RAM, not 16\n";
const QByteArray unhashedWarning = "in.xml:3:5: warning: the Database Hash characteristic (2B2A) does not take <value"
                                   " type=\"database_hash\"/>: its value is not the database's hash\n";
const QByteArray rawHashWarning = "in.xml:3:5: warning: a Database Hash (2B2A) written as <attribute> is not computed:"
                                  " only a characteristic's <value type=\"database_hash\"/> is the database's hash\n";

// Here the diagnostics stand before the report, unlike in ReportCase, and have no default: each
// case must say what the compiler printed, if only an empty text.
struct DiagnosedCase {
    const char *name;
    QByteArray description;
    QByteArray diagnostics;
    QByteArray report;
    bool excused;
};

void PrintTo(const DiagnosedCase &c, std::ostream *os)
{
    *os << c.name;
}

class HashRemarks : public ::testing::TestWithParam<DiagnosedCase> {};

TEST_P(HashRemarks, OnlyAfterTheCompilersWarning)
{
    const DiagnosedCase &c = GetParam();
    EXPECT_EQ(descriptionExplains(c.description, c.diagnostics, c.report), c.excused) << c.name;
}

// The raw hash case needs two grounds at once: the warning excuses the stale hash line, and the
// raw service in the description excuses the short declaration. The case with another warning
// shows that diagnostics must concern the hash, not merely be present.
INSTANTIATE_TEST_SUITE_P(
    Reports, HashRemarks,
    ::testing::Values(DiagnosedCase{"a stale hash the compiler warned of", genericService, unhashedWarning, staleHash, true},
                      DiagnosedCase{"a hash of the wrong length in RAM, warned of", genericService, unhashedWarning,
                                    hashInRam, true},
                      DiagnosedCase{"a raw hash, warned of, beside a raw declaration", rawDeclaration, rawHashWarning,
                                    staleHash + shortDeclaration, true},
                      // The compiler computed the hash: a stale one is its fault.
                      DiagnosedCase{"a stale hash without the warning", genericService, "", staleHash, false},
                      DiagnosedCase{"another warning", genericService,
                                    "in.xml:3:5: warning: attribute 'x' of <value> is not read\n", staleHash, false},
                      DiagnosedCase{"a broken table beside a warned hash", genericService, unhashedWarning,
                                    staleHash + brokenTable, false}));

} // namespace
