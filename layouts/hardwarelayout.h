// The hardware configuration block: 256 bytes that tell the module firmware
// how its ports, USARTs, timers, radio and power features are set up.
// hwcompile writes it from a hardware description, hwdump reads it back;
// both take its layout from here.
//
// Offsets 0 to 33 are the settings record, 34 to 254 are fill (0xFF) and 255
// holds the debug lock. Several fields use 0xFF for "nothing configured" and
// keep their pin masks inverted, so a configured pin shows as a 0 bit.
#pragma once

#include <QtGlobal>

constexpr int HardwareBlockSize = 256;

enum HardwareOffset {
    SystemFlags = 0,
    TxPower = 1,             // the level in the high nibble
    UsartRecords = 2,        // two records of UsartRecordSize, one per channel
    UsartRecordSize = 4,
    PeripheralLocation = 10, // one bit per peripheral at its second location
    PortSelect = 11,         // ports 0 to 2: bit n set = pin n given to a peripheral
    EndpointLinks = 14,      // endpoints 0 to 5: the endpoint each one is linked to
    WakeupPin = 20,          // WakeupPinByte
    WakeupMask = 21,         // ports 0 to 2, inverted: a cleared bit is a wake-up pin
    IoCapability = 24,
    PortInput = 25,          // ports 0 to 2: tristate masks, inverted, and pull directions
    Pmux = 28,               // inverted
    TimerControl = 29,       // timers 1, 3 and 4
    TimerTicks = 32,         // the tick speed in bits 3 to 5
    PacketChannel = 33,      // the USART in packet mode, Unset for none
    SettingsEnd = 34,        // the fill starts here
    LockBits = 255
};

// "Nothing configured" in the single-byte fields, "no endpoint", and the
// fill of the unused area.
constexpr quint8 Unset = 0xFF;

// ---- System flags and lock bits --------------------------------------------
// Each feature is switched by clearing its bit.
enum SystemFlag : quint8 {
    SleepCrystalOff = 0x01, // cleared: the sleep crystal oscillator is in use
    UsbOn = 0x02,
    StackOn = 0x04,
    SleepOn = 0x08,
    SlowClockOff = 0x10,
};
// Cleared: the debug interface is locked.
constexpr quint8 DebugUnlocked = 0x80;

// The pairing capability: a bare code as the block starts, or the code's
// digit character once an io_capabilities element has been compiled (the
// firmware takes both).
enum IoCapabilityCode {
    DisplayOnly = 0,
    DisplayYesNo = 1,
    KeyboardOnly = 2,
    NoInputNoOutput = 3,
    KeyboardDisplay = 4,
    IoCapabilityCount = 5
};
constexpr int IoCapabilityDigitZero = '0';

constexpr int TxPowerShift = 4;
constexpr int TimerTicksShift = 3;
constexpr int TimerTicksMask = 0x07;

// ---- Ports and pins ----------------------------------------------------------
// Three ports of eight pins; a pin is numbered port * 8 + pin, and a pin mask
// has bit n set for pin number n. Port 2 has five pins.
constexpr int PortCount = 3;
constexpr int PinsPerPort = 8;
constexpr int Port2Pins = 5;

// PortInput of port 2 holds only its five pins; its bits 5 to 7 are the
// pull directions of ports 0 to 2 (set: pull up).
constexpr quint8 Port2PinMask = 0x1F;
constexpr int PullUpShift = 5;

// The wake-up pin byte: pin in bits 0-2, port in bits 3-4, bit 7 wakes on "up".
constexpr int WakeupPinMask = 0x07;
constexpr int WakeupPortShift = 3;
constexpr int WakeupPortMask = 0x03;
constexpr quint8 WakeOnUp = 0x80;

// Pmux, before it is inverted: a regulator pin of port 1 in the low nibble,
// a clock pin of port 0 in the high nibble, each with its enable bit.
constexpr int PmuxEnable = 0x08;
constexpr int PmuxPinMask = 0x07;
constexpr int PmuxClockShift = 4;

// The sleep crystal sits on port 2 pins 3 and 4, the USB enable line on
// port 1 pin 0.
constexpr int SleepCrystalPins[] = {2 * PinsPerPort + 3, 2 * PinsPerPort + 4};
constexpr int UsbEnablePin = 1 * PinsPerPort + 0;

// ---- Endpoints ---------------------------------------------------------------
// The endpoints between which the block records links. An endpoint's number
// is its place in EndpointNames: both the index into EndpointLinks and the
// value stored to point at it.
enum Endpoint {
    ApiEndpoint = 0,
    ScriptEndpoint = 2,
    UsbEndpoint = 3,
    Uart0Endpoint = 4, // uart1 is uart0 + 1
    EndpointCount = 6,
    NoEndpoint = Unset
};
constexpr const char *EndpointNames[EndpointCount] = {"api", "test", "script", "usb", "uart0", "uart1"};

// ---- USARTs ------------------------------------------------------------------
constexpr int UsartCount = 2;

// The four bytes of a channel's record, after UsartRecords + 4 * channel.
enum UsartField { UsartControl = 0, UsartFrame = 1, UsartClock = 2, UsartBaudMantissa = 3 };

// Control: bit 6 is set in every mode once the element has been compiled;
// bit 7 runs the channel as a UART (or packet UART), bit 5 makes an SPI slave.
enum UsartControlBit : quint8 {
    UartModeBit = 0x80,
    UsartEnabledBit = 0x40,
    SpiSlaveBit = 0x20,
};
// Frame: flow control, two stop bits, stop and start bit levels.
enum UsartFrameBit : quint8 {
    FlowControlBit = 0x40,
    TwoStopBitsBit = 0x04,
    StopHighBit = 0x02,
    StartHighBit = 0x01,
};
// Clock: the baud exponent in bits 0 to 4; SPI polarity, phase, bit order.
enum UsartClockBit : quint8 {
    BaudExponentMask = 0x1F,
    PolarityPositiveBit = 0x80,
    PhaseBit = 0x40,
    MsbFirstBit = 0x20,
};

// The bit rate of a mantissa and an exponent, rounded down:
// (256 + mantissa) * 2^exponent * 32 MHz / 2^28.
inline qint64 usartBitRate(int mantissa, int exponent)
{
    constexpr qint64 clockHz = 32000000;
    constexpr int fractionBits = 28;
    const qint64 scaled = (256 + mantissa) * clockHz;
    return exponent >= fractionBits ? scaled << (exponent - fractionBits) : scaled >> (fractionBits - exponent);
}

// A USART's pins by location 1 and 2: four pins in UART, packet and SPI
// slave mode, three as an SPI master (which does not use the fourth).
constexpr quint32 UsartPins[UsartCount][2] = {
    {0x3C, 0x3C00}, // usart0: port 0 pins 2-5, port 1 pins 2-5
    {0x3C, 0xF000}, // usart1: port 0 pins 2-5, port 1 pins 4-7
};
constexpr quint32 SpiMasterPins[UsartCount][2] = {
    {0x2C, 0x3800}, // spimaster0: port 0 pins 2, 3, 5, port 1 pins 3-5
    {0x38, 0xE000}, // spimaster1: port 0 pins 3-5, port 1 pins 5-7
};

// ---- Timers ------------------------------------------------------------------
// Timers 1, 3 and 4, their control bytes at TimerControl in that order.
// Timer 1: bits 0-1 mode, 2-3 divisor. Timers 3 and 4: bits 0-1 mode, bit 4
// set once configured, bits 5-7 divisor.
constexpr int TimerModeMask = 0x03;
constexpr int Timer1DivisorShift = 2;
constexpr int Timer34Configured = 0x10;
constexpr int Timer34DivisorShift = 5;

// Timer 1 at location 1 sets bit 3 of port 2's select byte when it drives
// any of its channels 0 to 3: a setting, not port 2 pin 3.
constexpr int Timer1LowChannels = 0x0F;
constexpr quint8 Timer1Port2Select = 0x08;

constexpr int TimerCount = 3;
constexpr int MaxTimerChannels = 6;
constexpr int NoPin = -1;

// A timer's PeripheralLocation bit (location 2), the bits it sets in port
// 2's select byte, and its channel pins at locations 1 and 2, ending at
// NoPin when it has fewer channels.
struct TimerPins {
    int index;
    quint8 locationBit;
    quint8 port2Select;
    int channelPins[2][MaxTimerChannels];
};
constexpr TimerPins HardwareTimers[TimerCount] = {
    // Timer 1 at location 1 has a sixth channel bit, for port 0 pin 7.
    {1, 0x40, 0x00, {{2, 3, 4, 5, 6, 7}, {10, 9, 8, 7, 6, NoPin}}},
    {3, 0x20, 0x20, {{11, 12, NoPin, NoPin, NoPin, NoPin}, {14, 15, NoPin, NoPin, NoPin, NoPin}}},
    {4, 0x10, 0x60, {{8, 9, NoPin, NoPin, NoPin, NoPin}, {16, 19, NoPin, NoPin, NoPin, NoPin}}},
};
