// The C header of handles: the names ids give, their collisions, and the
// handles of a characteristic's descriptors.
#include "gattparser.h"
#include "header.h"
#include "numbering.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The flag tells which of the two the text is, so a test can print it in either case.
struct Made {
    bool ok = false;
    std::string text; // the header, or the error's message
};

// Takes the body through the steps of a compilation that lead to a header: reading, numbering,
// then naming. The first step that fails ends it with that step's message, so a test sees an error
// in the same form wherever it arose. The body goes inside the gatt element and must not bring its
// own.
Made header(const QByteArray &body, const QString &prefix = QStringLiteral("GATT"),
            const QString &descriptionName = QStringLiteral("gatt.xml"))
{
    GATTParser parser;
    const Status read = parser.readDocument("<gatt>" + body + "</gatt>");
    if (!read)
        return {false, read.error().text.toStdString()};
    const Result<Numbering> database = numberAttributes(parser.model);
    if (!database)
        return {false, database.error().text.toStdString()};
    // Needs the model and the numbering made from it, so both must come from the same parser.
    const Result<QByteArray> made = handleHeader(parser.model, *database, descriptionName, prefix);
    return made ? Made{true, made->toStdString()} : Made{false, made.error().text.toStdString()};
}

// The id is pasted into the XML as it stands, within single quotes. A character reference in it is
// therefore resolved by the reader, and a single quote would end the attribute. With the default
// properties the characteristic takes two handles, its declaration and its value, so the first one
// in a service at handle 1 has its value at 3.
QByteArray characteristic(const char *id, const char *properties = "read='true'")
{
    return QByteArray("<characteristic uuid='2A19' id='") + id + "'><properties " + properties
           + "/><value>1</value></characteristic>";
}

// Collisions are judged on the finished names, not on the ids. With notify, x also gives
// GATT_HANDLE_X_CCCD, which is what x_cccd gives by itself. A service's id is reported by its
// FIRST name, as p and P show, and the spacer of size 2 takes handles 1 and 2, which puts
// raw-level at 3.
TEST(HandleHeader, NamesOfIds)
{
    struct Case {
        QByteArray body;
        const char *expected; // a line the header holds, or the error's message
        bool ok;
    };
    // An expected header line ends with its line end, so that a handle of 3 cannot match 30 or
    // more. In the row with accented letters each letter is two bytes but gives one '_': the name
    // part is _T_, and its first '_' meets the one after HANDLE.
    const Case cases[] = {
        {"<service uuid='180F'>" + characteristic("level") + "</service>", "#define GATT_HANDLE_LEVEL 3\n", true},
        {"<service uuid='180F'>" + characteristic("battery-level.v2") + "</service>",
         "#define GATT_HANDLE_BATTERY_LEVEL_V2 3\n", true},
        {"<service uuid='180F' id='bat'>" + characteristic("x") + "</service>", "#define GATT_SERVICE_BAT_LAST 3\n", true},
        {"<service uuid='180F'>" + characteristic("2nd") + "</service>", "#define GATT_HANDLE_2ND 3\n", true},
        // Two spellings of one name, and a name that a descriptor's takes.
        {"<service uuid='180F'>" + characteristic("a-b") + characteristic("a_b") + "</service>",
         "Ids a-b and a_b give the same header name GATT_HANDLE_A_B\n\n", false},
        {"<service uuid='180F'>" + characteristic("x", "read='true' notify='true'") + characteristic("x_cccd")
             + "</service>",
         "Ids x and x_cccd give the same header name GATT_HANDLE_X_CCCD\n\n", false},
        {"<service uuid='180F' id='p'/><service uuid='1810' id='P'/>",
         "Ids p and P give the same header name GATT_SERVICE_P_FIRST\n\n", false},
        // Descriptors and raw attributes with ids take the same names, and
        // give a service's last handle its descriptors.
        {"<service uuid='180F' id='bat'><characteristic uuid='2A19'><properties read='true'/>"
         "<descriptor uuid='2904' id='fmt.v2' read='true' value='04'/></characteristic></service>",
         "#define GATT_HANDLE_FMT_V2 4\n", true},
        {"<service uuid='180F' id='bat'><characteristic uuid='2A19'><properties read='true'/>"
         "<descriptor uuid='2904' read='true' value='04'/></characteristic></service>",
         "#define GATT_SERVICE_BAT_LAST 4\n", true},
        {"<raw><spacer size='2'/><attribute uuid='2A19' id='raw-level' read='true' value='01'/></raw>",
         "#define GATT_HANDLE_RAW_LEVEL 3\n", true},
        {"<service uuid='180F'>" + characteristic("x")
             + "</service><raw><attribute uuid='2A19' id='X' read='true' value='01'/></raw>",
         "Ids x and X give the same header name GATT_HANDLE_X\n\n", false},
        {"<service uuid='180F'><characteristic uuid='2A19' id='x'><properties read='true'/><description>d</description>"
         "<descriptor uuid='2904' id='x-description' read='true' value='04'/></characteristic></service>",
         "Ids x and x-description give the same header name GATT_HANDLE_X_DESCRIPTION\n\n", false},
        {"<raw><attribute uuid='2A19' id='a__b' read='true' value='01'/></raw>",
         "Id a__b gives the header name GATT_HANDLE_A__B, which C reserves\n\n", false},
        // Names that C reserves.
        {"<service uuid='180F'>" + characteristic("a__b") + "</service>",
         "Id a__b gives the header name GATT_HANDLE_A__B, which C reserves\n\n", false},
        // Characters C does not take become '_', which can make two in a row.
        {"<service uuid='180F'>" + characteristic("\xc3\xa9t\xc3\xa9") + "</service>",
         "Id \xc3\xa9t\xc3\xa9 gives the header name GATT_HANDLE__T_, which C reserves\n\n", false},
        {"<service uuid='180F'>" + characteristic("_x") + "</service>",
         "Id _x gives the header name GATT_HANDLE__X, which C reserves\n\n", false},
    };
    for (const Case &c : cases) {
        const Made made = header(c.body);
        EXPECT_EQ(made.ok, c.ok) << c.body.constData() << "\n" << made.text;
        // A header is searched for the one line the row is about, while an error must match as a
        // whole, with its closing line ends.
        if (c.ok)
            EXPECT_NE(made.text.find(c.expected), std::string::npos) << c.body.constData() << "\n" << made.text;
        else
            EXPECT_EQ(made.text, c.expected) << c.body.constData();
    }
}

// Compares the whole header, so the order of the lines and the include guard count too. Indicate
// brings the client configuration and broadcast the server configuration, in that order after the
// description. The GAP service and its device name get names although the body gives them no ids.
// The characteristic without an id still moves the service's last handle to 12.
TEST(HandleHeader, DescriptorHandlesAndTheCount)
{
    const Made made = header("<gap><device_name><value>D</value></device_name></gap>"
                             "<service uuid='1810' id='t'><characteristic uuid='2A1C' id='temp'>"
                             "<properties read='true' indicate='true' broadcast='true'/>"
                             "<description>Temperature</description><value>x</value></characteristic>"
                             "<characteristic uuid='2A1D'><properties read='true' notify='true'/><value>y</value>"
                             "</characteristic></service>",
                             QStringLiteral("THERMO"));
    ASSERT_TRUE(made.ok) << made.text;
    // GAP: 1 service, 2-3 the device name. Then the service at 4: 5-6 temp,
    // 7 its description, 8 client, 9 server configuration; 10-12 the
    // characteristic without an id, which gets no name.
    EXPECT_EQ(made.text,
              "/* Attribute handles of the GATT description gatt.xml, as gattcompile numbers them.\n"
              "   Made from the description: edit it, not this file. */\n"
              "#ifndef THERMO_HANDLES_H\n#define THERMO_HANDLES_H\n\n"
              "#define THERMO_SERVICE_GAP_SERVICE_FIRST 1\n"
              "#define THERMO_SERVICE_GAP_SERVICE_LAST 3\n"
              "#define THERMO_HANDLE_GAP_DEVICE_NAME 3\n"
              "#define THERMO_SERVICE_T_FIRST 4\n"
              "#define THERMO_SERVICE_T_LAST 12\n"
              "#define THERMO_HANDLE_TEMP 6\n"
              "#define THERMO_HANDLE_TEMP_DESCRIPTION 7\n"
              "#define THERMO_HANDLE_TEMP_CCCD 8\n"
              "#define THERMO_HANDLE_TEMP_SCCD 9\n"
              "#define THERMO_ATTRIBUTE_COUNT 12\n"
              "\n#endif /* THERMO_HANDLES_H */\n");
}

// Only a description with a Database Hash characteristic gets the hash's
// line, after the count: any other header stays byte for byte as it was.
TEST(HandleHeader, DatabaseHashOnlyWhereAskedFor)
{
    // Both descriptions share this opening and differ in the value, so the value's type alone
    // decides whether the line appears.
    const QByteArray service = "<service uuid='1801'><characteristic uuid='2B2A'><properties read='true' const='true'/>";
    const Made hashed = header(service + "<value type='database_hash'/></characteristic></service>");
    ASSERT_TRUE(hashed.ok) << hashed.text;
    // One search runs from the count to the closing #endif, which fixes the place of the hash line
    // and leaves no room for another. The three attributes are a service 1801, a declaration with
    // read and value handle 3, and the value, so the digest is the one that the Database Hash
    // tests expect for the same message. Its bytes stand in the order in which they are served.
    EXPECT_NE(hashed.text.find("#define GATT_ATTRIBUTE_COUNT 3\n"
                               "#define GATT_DATABASE_HASH { 0x4a, 0x40, 0xaa, 0xad, 0xa5, 0xbc, 0xcc, 0xeb, 0x66, 0xa5,"
                               " 0xf5, 0x21, 0x69, 0xa2, 0xfa, 0x1d }\n\n#endif"),
              std::string::npos)
        << hashed.text;
    const Made plain = header(service + "<value type='hex'>00</value></characteristic></service>");
    ASSERT_TRUE(plain.ok) << plain.text;
    EXPECT_EQ(plain.text.find("DATABASE_HASH"), std::string::npos) << plain.text;
}

// The header is C text of whole lines: the description's name stays within
// its comment and its line whatever it holds, and an id's control
// character, like any other that C does not take, is '_' in a name.
TEST(HandleHeader, NoControlCharacterButLineEnds)
{
    const struct {
        const char *name;
        const char *shown;
    } cases[] = {
        {"gatt.xml", "gatt.xml"},
        {"two\nlines.xml", "two\\nlines.xml"},
        {"tab\tand cr\r.xml", "tab\\tand cr\\r.xml"},
        {"bell\x07\x7f.xml", "bell\\x07\\x7f.xml"},
        {"end*/\n.xml", "end* /\\n.xml"},
        {"back\\slash \xc3\xa9.xml", "back\\slash \xc3\xa9.xml"},
    };
    for (const auto &c : cases) {
        // The control characters are written as character references because XML turns a literal
        // tab or line end in an attribute into a space, and the id would then not hold them. Each
        // of 13, 10, 9 and 127 becomes one '_', which gives S_T and A_B_C_D.
        const Made made = header("<service uuid='180F' id='s&#13;t'>" + characteristic("a&#10;b&#9;c&#127;d")
                                     + "</service>",
                                 QStringLiteral("GATT"), QString::fromUtf8(c.name));
        ASSERT_TRUE(made.ok) << made.text;
        // Comparing the whole text makes a control character left anywhere in it fail the row, not
        // just one in the name's line.
        EXPECT_EQ(made.text,
                  std::string("/* Attribute handles of the GATT description ") + c.shown
                      + ", as gattcompile numbers them.\n"
                        "   Made from the description: edit it, not this file. */\n"
                        "#ifndef GATT_HANDLES_H\n#define GATT_HANDLES_H\n\n"
                        "#define GATT_SERVICE_S_T_FIRST 1\n"
                        "#define GATT_SERVICE_S_T_LAST 3\n"
                        "#define GATT_HANDLE_A_B_C_D 3\n"
                        "#define GATT_ATTRIBUTE_COUNT 3\n"
                        "\n#endif /* GATT_HANDLES_H */\n")
            << c.name;
    }
}

// A prefix is refused where an id would be converted: A-B is not valid, though the id a-b gives
// A_B. It also begins the name, so 1X fails while the id 2nd is accepted after GATT_HANDLE_. Lower
// case is allowed. A leading '_' or two in a row are refused, as such names are reserved, and an
// empty prefix would leave names that begin with '_'.
TEST(HandleHeader, Prefixes)
{
    const struct {
        const char *prefix;
        bool valid;
    } cases[] = {
        {"GATT", true}, {"my_device", true}, {"X1", true}, {"", false}, {"1X", false},
        {"A-B", false}, {"A__B", false}, {"_A", false}, {"\xc3\xa9", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(validHeaderPrefix(QString::fromUtf8(c.prefix)), c.valid) << c.prefix;
}

} // namespace
