#include "hardwaredecode.h"
#include "hwdumpcommand.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

// The block as hwcompile starts it: nothing configured.
QByteArray initialBlock()
{
    QByteArray block = QByteArray::fromHex("7FF50042000000420000000000"
                                           "00FFFFFFFFFFFFFFFFFFFF03FFFFFFFF00000000FF");
    return block + QByteArray(256 - block.size(), char(0xFF));
}

constexpr int PeripheralLocation = 10;
constexpr int PortSelect = 11;
constexpr int TimerControl = 29;

QStringList owners(const HardwareConfig &config, int port, int pin)
{
    return config.ports[port].pins[pin].owners;
}

TEST(UsartBitRate, FollowsTheRegisterFormulaRoundedDown)
{
    const struct {
        int mantissa, exponent;
        qint64 rate;
    } cases[] = {
        {0, 0, 30},         {59, 8, 9613},       {59, 9, 19226},     {59, 10, 38452},
        {216, 10, 57617},   {216, 11, 115234},   {216, 12, 230468},  {0, 13, 250000},
        {0, 15, 1000000},   {0, 16, 2000000},    {255, 16, 3992187},
        // The exponent field has five bits: the largest settings do not overflow.
        {255, 28, 511LL * 32000000},   {255, 31, 511LL * 32000000 * 8},
    };
    for (const auto &c : cases)
        EXPECT_EQ(usartBitRate(c.mantissa, c.exponent), c.rate) << c.mantissa << " " << c.exponent;
}

TEST(PinListText, GroupsPinsByPortAndRuns)
{
    const struct {
        quint32 mask;
        const char *text;
    } cases[] = {
        {0, "no pins"},
        {0x3C, "port 0 pins 2 to 5"},
        {0x2C, "port 0 pins 2, 3, 5"},
        {0x3800, "port 1 pins 3 to 5"},
        {1u << 16, "port 2 pin 0"},
        {0x3C | 0xC000, "port 0 pins 2 to 5; port 1 pins 6, 7"},
        {0xFF, "port 0 pins 0 to 7"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pinListText(c.mask), QString::fromLatin1(c.text)) << c.mask;
}

TEST(PinOwners, UsartsOwnTheirLocationsPinsByMode)
{
    QByteArray block = initialBlock();
    block[2] = char(0x40);               // USART 0: SPI master
    block[6] = char(0x60);               // USART 1: SPI slave
    block[PeripheralLocation] = char(0x02); // USART 1 at location 2
    block[PortSelect] = char(0x2C);
    block[PortSelect + 1] = char(0xF0);
    const HardwareConfig config = decodeHardware(block);
    EXPECT_EQ(config.usarts[0].mode, UsartMode::SpiMaster);
    EXPECT_EQ(config.usarts[1].mode, UsartMode::SpiSlave);
    // An SPI master leaves its fourth pin free.
    EXPECT_EQ(owners(config, 0, 2), QStringList{QStringLiteral("spimaster0")});
    EXPECT_TRUE(owners(config, 0, 4).isEmpty());
    EXPECT_EQ(owners(config, 0, 5), QStringList{QStringLiteral("spimaster0")});
    for (int pin = 4; pin < 8; ++pin)
        EXPECT_EQ(owners(config, 1, pin), QStringList{QStringLiteral("usart1")}) << pin;
}

TEST(PinOwners, TimerOneAtItsFirstLocationSetsABitOfPortTwoThatIsNoPin)
{
    QByteArray block = initialBlock();
    block[TimerControl] = char(0x06);
    block[PortSelect] = char(0x0C);      // channels 0 and 1
    block[PortSelect + 2] = char(0x08);  // set for channels 0 to 3
    const HardwareConfig config = decodeHardware(block);
    EXPECT_EQ(owners(config, 0, 2), QStringList{QStringLiteral("timer1 ch0")});
    EXPECT_EQ(owners(config, 0, 3), QStringList{QStringLiteral("timer1 ch1")});
    EXPECT_TRUE(owners(config, 2, 3).isEmpty());

    // Timer 4 at its second location drives port 2 pin 3 with channel 1.
    block[TimerControl] = char(0x00);
    block[PortSelect] = char(0x00);
    block[TimerControl + 2] = char(0x10);
    block[PeripheralLocation] = char(0x10);
    block[PortSelect + 2] = char(0x68);
    const HardwareConfig timer4 = decodeHardware(block);
    EXPECT_EQ(owners(timer4, 2, 3), QStringList{QStringLiteral("timer4 ch1")});
    EXPECT_FALSE(timer4.timers[0].inUse);
}

TEST(PinOwners, SelectedPinsNoPeripheralExplainsAndDoublyOwnedPinsShowEveryOwner)
{
    QByteArray block = initialBlock();
    block[PortSelect + 1] = char(0x08);  // port 1 pin 3, but timer 3 is not configured
    block[0] = char(0x7E);               // sleep crystal on port 2 pins 3 and 4
    block[21 + 2] = char(0xF7);          // and port 2 pin 3 a wake-up pin too
    const HardwareConfig config = decodeHardware(block);
    EXPECT_EQ(owners(config, 1, 3), QStringList{QStringLiteral("unknown peripheral")});
    EXPECT_EQ(owners(config, 2, 3), (QStringList{QStringLiteral("xosc"), QStringLiteral("wakeup_pin")}));
    EXPECT_EQ(owners(config, 2, 4), QStringList{QStringLiteral("xosc")});
}

TEST(DecodeHardware, ReadsNothingPastAShortArray)
{
    // Missing bytes read as 0xFF, like the unused area.
    const HardwareConfig config = decodeHardware(QByteArray(3, '\0'));
    EXPECT_EQ(config.usarts[0].mode, UsartMode::Off);
    EXPECT_EQ(config.usarts[1].mode, UsartMode::Uart);
    EXPECT_EQ(config.lockBits, 0xFF);
}

// The file's name is used as the command line gives it, byte for byte: a
// name that is not UTF-8 names its own file, not the one its decoded form
// would name.
TEST(FileNames, ANameThatIsNotUtf8NamesItsOwnFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    const QByteArray odd = folder + "n\xff.bin";
    const QByteArray decoded = folder + QString::fromUtf8("n\xff.bin").toUtf8();
    ASSERT_NE(odd, decoded);
    const QByteArray block = initialBlock();
    std::ofstream(odd.constData(), std::ios::binary).write(block.constData(), block.size());
    // Under the decoded name, a file of neither size: read, it fails.
    std::ofstream(decoded.constData(), std::ios::binary).write(block.constData(), 100);
    Console stdio;
    EXPECT_EQ(runHwdump(QStringLiteral("hwdump"), QStringLiteral("1"), {"--json", odd}, stdio), 0);
    EXPECT_EQ(runHwdump(QStringLiteral("hwdump"), QStringLiteral("1"), {folder + "n\xfe.bin"}, stdio), 1);
    // QTemporaryDir cannot remove a name that is not UTF-8.
    std::remove(odd.constData());
}

} // namespace
