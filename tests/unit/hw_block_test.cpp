#include "hardwareblock.h"
#include "pins.h"
#include "system.h"

#include <gtest/gtest.h>

namespace {

TEST(EndpointIndex, MatchesTheNamesInAnyCase)
{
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

// The owner table belongs to the process, so each test takes its own pins;
// the overlap runs in a child process and leaves the table here untouched.
TEST(ClaimPins, RecordsTheOwnerOfEveryPinOfTheMask)
{
    claimPins(pinBit(1, 5) | pinBit(2, 7), PmuxRegulatorOwner);
    EXPECT_EQ(pinOwners[13], PmuxRegulatorOwner);
    EXPECT_EQ(pinOwners[23], PmuxRegulatorOwner);
    EXPECT_EQ(pinOwners[14], NoOwner);

    claimPins(0, UsbEnableOwner);
    for (int n = 0; n < 32; ++n)
        EXPECT_NE(pinOwners[n], UsbEnableOwner) << n;
}

TEST(ClaimPinsDeathTest, ReportsTheLowestTakenPinAndBothOwners)
{
    claimPins(pinBit(0, 6) | pinBit(1, 1), Timer1Owner);
    EXPECT_EXIT(claimPins(pinBit(0, 5) | pinBit(0, 6) | pinBit(1, 1), Usart0Owner), testing::ExitedWithCode(1),
                "^Peripheral pins overlapping: PORT:0 PINS:6\ntimer1 and usart0\n$");
    EXPECT_EXIT(claimPins(pinBit(1, 1), Timer1Owner), testing::ExitedWithCode(1),
                "^Peripheral pins overlapping: PORT:1 PINS:1\ntimer1 and timer1\n$");
}

TEST(PeripheralNames, NameEveryOwner)
{
    const char *const expected[] = {"none", "usart0", "usart1", "spimaster0", "spimaster1", "adc",
                                    "opamp", "analog_comp", "timer1", "timer3", "timer4", "xosc",
                                    "debug", "obssel", "pmux_regulator", "pmux_clock", "usb_enable",
                                    "wakeup_pin"};
    ASSERT_EQ(std::size(expected), size_t(PinOwnerCount));
    for (int owner = 0; owner < PinOwnerCount; ++owner)
        EXPECT_STREQ(peripheralNames[owner], expected[owner]) << owner;
}

} // namespace
