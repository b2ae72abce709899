/*
 * Checks the compiler that turns an XML hardware description into a block of bytes, from its small
 * lookup helpers up to whole compilations. The early tests call the endpoint, capability,
 * pin-claim and name-table code directly. The later ones build a small document from a string,
 * pass it to compileHardware and inspect the returned Status together with the HardwareCompilation
 * it filled, which carries the block, the pin owners and the collected console lines. Pin
 * ownership lives in that object, so a test that needs a clean start uses a new one. Messages are
 * compared byte for byte, line ends included.
 */
#include "hardwareblock.h"
#include "hardwarecompiler.h"
#include "pins.h"
#include "system.h"

#include "loaded.h"

#include <gtest/gtest.h>

namespace {

// A hardware description with the given children of its root element.
XmlDocument hardwareDocument(const QString &children)
{
    // The children are spliced in as raw markup, so a case can hold several elements, text or line
    // breaks. EXPECT is used because gtest's ASSERT macros need a function returning void;
    // malformed markup is therefore reported with the parser's message while the calling test
    // carries on.
    XmlDocument document;
    QString message;
    EXPECT_TRUE(setContent(document, QStringLiteral("<hardware>") + children + QStringLiteral("</hardware>"), &message))
        << message.toStdString();
    return document;
}

// An element to which claims and errors can refer.
XmlElement someElement(XmlDocument &document, const char *tag)
{
    // The document is the caller's, filled here, and the element handed back is the root's only
    // child. Its tag is what a failed claim later gives as the element of its error.
    setContent(document, QStringLiteral("<hardware><%1/></hardware>").arg(QLatin1String(tag)));
    return document.documentElement().firstChildElement();
}

// Flattens the console into one string so that order, stream and text are compared at once. No
// separator is added: line breaks in the result come from the lines' own text.
std::string text(const HardwareCompilation &compilation)
{
    std::string said;
    for (const ConsoleLine &line : compilation.console)
        said += (line.stream == Error::StandardOutput ? "out " : "err ") + line.text.toStdString();
    return said;
}

TEST(EndpointIndex, MatchesTheNamesInAnyCase)
{
    // 255 is the answer for no endpoint, whether the name is none, empty or unknown. The whole
    // name has to match: a trailing space or a bare uart without its digit also yields 255.
    const struct {
        const char *name;
        int index;
    } cases[] = {
        {"api", 0},    {"API", 0},    {"test", 1},  {"script", 2}, {"usb", 3},
        {"uart0", 4},  {"Uart0", 4},  {"uart1", 5}, {"UART1", 5},
        {"none", 255}, {"", 255},     {"uart2", 255}, {"api ", 255}, {"uart", 255},
    };
    for (const auto &c : cases)
        EXPECT_EQ(endpointIndex(QString::fromLatin1(c.name)), c.index) << '"' << c.name << '"';
}

TEST(IoCapabilityCode, ReadsTheInputsFirstAndTheOutputsSecondLetter)
{
    // A second letter u in the output, as in numeric or number, means digits can be shown. Input k
    // gives 4 with such an output and 2 without. For other inputs, an output lacking the u gives
    // 3; with it, y gives 1 and the rest 0. So yes_no with none is 3, as the o of none does not
    // count. Letter case is ignored in both.
    const struct {
        const char *input;
        const char *output;
        int code;
    } cases[] = {
        {"", "", 3},
        {"", "numeric", 0},            // display only
        {"none", "number", 0},
        {"yes_no", "numeric", 1},      // display yes/no
        {"Yes", "NUMERIC", 1},
        {"yes_no", "none", 3},
        {"y", "n", 3},                 // a one-letter output is never numeric
        {"keyboard", "none", 2},       // keyboard only
        {"Keyboard", "nUmber", 4},     // keyboard and display
        {"k", "", 2},
        {"display", "numeric", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ioCapabilityCode(QString::fromLatin1(c.input), QString::fromLatin1(c.output)), c.code)
            << c.input << " / " << c.output;
}

TEST(ClaimPins, RecordsTheOwnerOfEveryPinOfTheMask)
{
    XmlDocument document;
    const XmlElement element = someElement(document, "pmux");
    // Zero-initialised owners mean a port with no pin taken, which relies on NoOwner being the
    // zero value.
    PinOwners owners = {};
    // An owner's index is port * 8 + pin, so port 1 pin 5 lands at 13 and port 2 pin 7 at 23.
    // Index 14 lies beside a claimed pin and has to stay free.
    ASSERT_TRUE(claimPins(owners, pinBit(1, 5) | pinBit(2, 7), PmuxRegulatorOwner, element));
    EXPECT_EQ(owners[13], PmuxRegulatorOwner);
    EXPECT_EQ(owners[23], PmuxRegulatorOwner);
    EXPECT_EQ(owners[14], NoOwner);

    // An empty mask is a successful claim that records nothing, so an element needing no pins can
    // go through the same call.
    ASSERT_TRUE(claimPins(owners, 0, UsbEnableOwner, element));
    for (int n = 0; n < 32; ++n)
        EXPECT_NE(owners[n], UsbEnableOwner) << n;
}

TEST(ClaimPins, ReportsTheLowestTakenPinAndBothOwners)
{
    XmlDocument document;
    const XmlElement element = someElement(document, "usart");
    PinOwners owners = {};
    ASSERT_TRUE(claimPins(owners, pinBit(0, 6) | pinBit(1, 1), Timer1Owner, element));

    // Pin 5 of port 0 is free, while pin 6 and port 1 pin 1 are both taken. The message names only
    // pin 6, the lowest of the two, with the earlier owner before the one now asking.
    const Status overlap = claimPins(owners, pinBit(0, 5) | pinBit(0, 6) | pinBit(1, 1), Usart0Owner, element);
    // The check must end the test on failure, because error() is read right after it and is
    // meaningful only for a failed Status.
    ASSERT_FALSE(overlap);
    EXPECT_EQ(overlap.error().text.toStdString(), "Peripheral pins overlapping: PORT:0 PINS:6\ntimer1 and usart0\n");
    EXPECT_EQ(overlap.error().stream, Error::StandardError);
    EXPECT_EQ(overlap.error().element.toStdString(), "usart");

    // An owner asking again for its own pin is an overlap too.
    const Status again = claimPins(owners, pinBit(1, 1), Timer1Owner, element);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text.toStdString(), "Peripheral pins overlapping: PORT:1 PINS:1\ntimer1 and timer1\n");
}

TEST(PeripheralNames, NameEveryOwner)
{
    const char *const expected[] = {"none", "usart0", "usart1", "spimaster0", "spimaster1", "adc",
                                    "opamp", "analog_comp", "timer1", "timer3", "timer4", "xosc",
                                    "debug", "obssel", "pmux_regulator", "pmux_clock", "usb_enable",
                                    "wakeup_pin"};
    // An ASSERT, since the loop below indexes expected by owner and would run past its end if the
    // enum had grown. The names have to stay in the order of the PinOwner values.
    ASSERT_EQ(std::size(expected), size_t(PinOwnerCount));
    for (int owner = 0; owner < PinOwnerCount; ++owner)
        EXPECT_STREQ(peripheralNames[owner], expected[owner]) << owner;
    // The owners the handlers claim for sit at their names.
    EXPECT_STREQ(peripheralNames[Timer1Owner], "timer1");
    // The loop ties names to numbers only. These checks tie them to the constants, so swapping two
    // enumerators without moving their names is caught here.
    EXPECT_STREQ(peripheralNames[XoscOwner], "xosc");
    EXPECT_STREQ(peripheralNames[PmuxRegulatorOwner], "pmux_regulator");
    EXPECT_STREQ(peripheralNames[WakeupPinOwner], "wakeup_pin");
}

// Every error a handler can return, as the exact bytes the program prints
// and the element they are about. The pmux range messages have no line end.
TEST(HardwareHandlers, ReturnTheirErrorsAboutTheirElement)
{
    // One wrong attribute is enough for the start and stop cases: stop low alone clashes with the
    // default start, and start high alone with the default stop. With regulator pin -1 and clock
    // pin 9 both out of range, the regulator is reported, as it is checked first. Numbers may be
    // written in hexadecimal, and 0x8 is printed as 8. In the overlap cases enabled_channels is a
    // bit mask: for timer 4 the value 2 selects channel 1, which meets the crystal on port 2 pin
    // 3.
    const struct {
        const char *children;
        const char *message;
        const char *element;
    } cases[] = {
        {"<usart channel=\"2\"/>", "invalid usart channel:2\n", "usart"},
        {"<usart channel=\"-1\"/>", "invalid usart channel:-1\n", "usart"},
        {"<usart baud=\"0\"/>", "invalid usart baud rate:0\n", "usart"},
        {"<usart baud=\"13992187\"/>", "invalid usart baud rate:13992187\n", "usart"},
        {"<usart alternate=\"3\"/>", "invalid usart alternate:3\n", "usart"},
        {"<usart mode=\"packet\" endpoint=\"uart0\"/>", "Usart packet channel type is only supported for api\n", "usart"},
        {"<usart mode=\"SPI_master\"/>", "unknown usart mode:SPI_master\n", "usart"},
        {"<usart stop=\"low\"/>", "UART start and stop bits must be different\n", "usart"},
        {"<usart start=\"high\"/>", "UART start and stop bits must be different\n", "usart"},
        {"<port index=\"3\"/>", "invalid port index:3\n", "port"},
        {"<port index=\"-1\"/>", "invalid port index:-1\n", "port"},
        {"<wakeup_pin port=\"1\" pin=\"8\"/>", "invalid wakeup pin: port 1 pin 8\n", "wakeup_pin"},
        {"<wakeup_pin port=\"3\"/>", "invalid wakeup pin: port 3 pin 0\n", "wakeup_pin"},
        {"<pmux regulator_pin=\"8\"/>", "regulator pin outside range 0-7 : 8", "pmux"},
        {"<pmux regulator_pin=\"-1\" clock_pin=\"9\"/>", "regulator pin outside range 0-7 : -1", "pmux"},
        {"<pmux regulator_pin=\"7\" clock_pin=\"0x8\"/>", "clock pin outside range 0-7 : 8", "pmux"},
        // Pin overlaps name the element whose claim comes second.
        {"<usb/><usb endpoint=\"uart0\"/>", "Peripheral pins overlapping: PORT:1 PINS:0\nusb_enable and usb_enable\n", "usb"},
        {"<sleeposc enable=\"true\"/><wakeup_pin port=\"2\" pin=\"3\"/>",
         "Peripheral pins overlapping: PORT:2 PINS:3\nxosc and wakeup_pin\n", "wakeup_pin"},
        {"<timer index=\"4\" alternate=\"2\" enabled_channels=\"2\"/><sleeposc enable=\"true\"/>",
         "Peripheral pins overlapping: PORT:2 PINS:3\ntimer4 and xosc\n", "sleeposc"},
        {"<timer index=\"1\" enabled_channels=\"0x20\"/><pmux clock_pin=\"7\"/>",
         "Peripheral pins overlapping: PORT:0 PINS:7\ntimer1 and pmux_clock\n", "pmux"},
        {"<usb/><pmux regulator_pin=\"0\"/>", "Peripheral pins overlapping: PORT:1 PINS:0\nusb_enable and pmux_regulator\n",
         "pmux"},
        {"<usart/><usart channel=\"1\" mode=\"spi_master\"/>",
         "Peripheral pins overlapping: PORT:0 PINS:3\nusart0 and spimaster1\n", "usart"},
        {"<usart alternate=\"2\"/><timer index=\"3\" enabled_channels=\"1\"/>",
         "Peripheral pins overlapping: PORT:1 PINS:3\nusart0 and timer3\n", "timer"},
    };
    for (const auto &c : cases) {
        // A new compilation for each case, otherwise pins claimed by an earlier case would cause
        // overlaps in a later one.
        HardwareCompilation compilation;
        const Status compiled = compileHardware(hardwareDocument(QString::fromUtf8(c.children)), compilation);
        // Stops the whole test at the first description that compiles, as there would be no error
        // to read.
        ASSERT_FALSE(compiled) << c.children;
        EXPECT_EQ(compiled.error().text.toStdString(), c.message) << c.children;
        EXPECT_EQ(compiled.error().stream, Error::StandardError) << c.children;
        EXPECT_EQ(compiled.error().element.toStdString(), c.element) << c.children;
    }
}

TEST(HardwareHandlers, AnErrorCarriesTheLineOfItsElement)
{
    HardwareCompilation compilation;
    const Status compiled = compileHardware(hardwareDocument("\n<usb/>\n<sleep/>\n  <usb/>\n"), compilation);
    ASSERT_FALSE(compiled);
    EXPECT_EQ(compiled.error().element.toStdString(), "usb");
    EXPECT_EQ(compiled.error().line, 4);
}

// The handlers print nothing themselves: report lines and the warning are
// collected in order, each with its stream, up to the error.
TEST(HardwareHandlers, CollectWhatTheySayInOrderUpToTheError)
{
    HardwareCompilation compilation;
    // Three stop bits only produce a warning on the error stream, and compilation goes on to claim
    // the pins. The second usart would want the same pins as the first, but its packet mode is
    // rejected before any claim, so that error is the one returned.
    const Status compiled = compileHardware(
        hardwareDocument("<io_capabilities/><usart stopbits=\"3\"/><usart channel=\"1\" mode=\"packet\"/>"), compilation);
    ASSERT_FALSE(compiled);
    EXPECT_EQ(compiled.error().text.toStdString(), "Usart packet channel type is only supported for api\n");
    // Ports 60 is 0x3C, pins 2 to 5 of port 0. The error figure is a percentage: (57617 - 57600) /
    // 57600 is 0.000295139, printed as 0.0295139. The capabilities value 3 is what two empty
    // attributes give.
    EXPECT_EQ(text(compilation), "out capabilities:3\n"
                                 "out baudm:216 baude:10 rate:57617\n"
                                 "out UART channel:0\n"
                                 "out  baudrate   :57600\n"
                                 "out  actual     :57617\n"
                                 "out  error%     :0.0295139\n"
                                 "out  alternate f:1\n"
                                 "err UART stopbits must be 1 or 2\n"
                                 "out ports:60\n"
                                 // The second usart reports its rate before its mode is looked at.
                                 "out baudm:216 baude:10 rate:57617\n"
                                 "out UART channel:1\n"
                                 "out  baudrate   :57600\n"
                                 "out  actual     :57617\n"
                                 "out  error%     :0.0295139\n"
                                 "out  alternate f:1\n");

    // An invalid channel stops the element before it says anything.
    HardwareCompilation quiet;
    ASSERT_FALSE(compileHardware(hardwareDocument("<usart channel=\"2\"/>"), quiet));
    EXPECT_TRUE(quiet.console.isEmpty());
}

TEST(CompileHardware, GivesTheSameBlockEachTimeInOneProcess)
{
    const XmlDocument document = hardwareDocument(
        "<usart endpoint=\"api\"/><wakeup_pin port=\"1\" pin=\"2\"/><timer index=\"3\" enabled_channels=\"3\"/>"
        "<sleeposc enable=\"true\"/><usb endpoint=\"uart1\"/>");
    HardwareCompilation first;
    ASSERT_TRUE(compileHardware(document, first));
    HardwareCompilation second;
    const Status again = compileHardware(document, second);
    // Had pin owners survived from the first run, every claim here would collide with itself, so
    // the overlap text is printed on failure.
    ASSERT_TRUE(again) << again.error().text.toStdString();

    EXPECT_EQ(first.block, second.block);
    EXPECT_EQ(text(first), text(second));
    // And it is the block the elements ask for, not the initial one.
    EXPECT_EQ(second.block[PortSelect + 0], 0x3C);                 // usart 0 at location 1
    // Bits 3 and 4, one pin of port 1 for each enabled channel.
    EXPECT_EQ(second.block[PortSelect + 1], 0x18);                 // timer 3 channels 0 and 1
    // The low bits hold 1 * 8 + 2 = 10, the same number that indexes the pin owners below; the top
    // bit is set as well.
    EXPECT_EQ(second.block[WakeupPin], 0x8A);                      // port 1 pin 2, wakes on up
    EXPECT_EQ(second.block[SystemFlags], 0x7E);                    // the sleep crystal in use
    // Both numbers are endpoint indexes: the slot is that of usb, 3, and the value stored in it is
    // that of uart1, 5.
    EXPECT_EQ(second.block[EndpointLinks + 3], 5);                 // usb linked to uart1
    EXPECT_EQ(second.pinOwners[10], WakeupPinOwner);
    EXPECT_EQ(second.pinOwners[19], XoscOwner);
    EXPECT_EQ(second.pinOwners[8], UsbEnableOwner);
}

TEST(CompileHardware, AnOverlapLeavesTheNextCompilationUnaffected)
{
    HardwareCompilation failed;
    // Both channels default to the same four pins of port 0, so the second usart fails at the
    // lowest one, pin 2.
    const Status overlap = compileHardware(hardwareDocument("<usart/><usart channel=\"1\"/>"), failed);
    ASSERT_FALSE(overlap);
    EXPECT_EQ(overlap.error().text.toStdString(), "Peripheral pins overlapping: PORT:0 PINS:2\nusart0 and usart1\n");
    EXPECT_EQ(overlap.error().element.toStdString(), "usart");

    HardwareCompilation next;
    const Status compiled = compileHardware(hardwareDocument("<usart channel=\"1\"/>"), next);
    ASSERT_TRUE(compiled) << compiled.error().text.toStdString();
    // Pin 2, the very pin of the failed claim, now goes to usart 1 without complaint.
    EXPECT_EQ(next.pinOwners[2], Usart1Owner);
    EXPECT_EQ(next.block[PortSelect + 0], 0x3C);
}

TEST(CompileHardware, AnEmptyDescriptionGivesTheInitialBlock)
{
    HardwareCompilation compilation;
    // Nothing here counts as a usb element: tag names are matched with their case, comments and
    // text are passed over, and an unknown group is not searched for children.
    ASSERT_TRUE(compileHardware(hardwareDocument("<USB/><!-- note -->text<group><usb/></group>"), compilation));
    const quint8 settings[SettingsEnd] = {0x7F, 0xF5, 0x00, 0x42, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00, 0x00, 0x00,
                                          0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF};
    // Bytes from SettingsEnd to the end of the block hold 0xFF, so the table above lists only the
    // settings in front of them.
    for (int i = 0; i < int(compilation.block.size()); ++i)
        EXPECT_EQ(compilation.block[i], i < SettingsEnd ? settings[i] : 0xFF) << i;
    EXPECT_TRUE(compilation.console.isEmpty());
    for (PinOwner owner : compilation.pinOwners)
        EXPECT_EQ(owner, NoOwner);
}

} // namespace
