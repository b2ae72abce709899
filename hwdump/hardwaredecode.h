// The hardware configuration block: 256 bytes that tell the module firmware
// how its ports, USARTs, timers, radio and power features are set up.
// Decoding turns the bytes back into settings and works out, as far as the
// block tells, which peripheral owns each pin.
#pragma once

#include "hardwarelayout.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>

enum class UsartMode { Off, Uart, Packet, SpiMaster, SpiSlave, Unknown };

struct UsartConfig {
    int channel = 0;
    UsartMode mode = UsartMode::Off;
    quint8 control = 0, frame = 0, clock = 0, mantissa = 0;
    int exponent = 0;
    qint64 rate = 0; // bits per second that mantissa and exponent give
    bool flowControl = false, twoStopBits = false, stopHigh = false, startHigh = false;
    bool clockPositive = false, clockPhase = false, msbFirst = false; // SPI modes
    int location = 1;
    quint32 pins = 0;       // pin mask (bit port * 8 + pin) at its location
    int endpoint = NoEndpoint; // what the channel's own endpoint is linked to
};

struct TimerConfig {
    int index = 0; // 1, 3 or 4
    bool inUse = false;
    quint8 control = 0;
    int mode = 0, divisor = 0;
    int location = 1;
    QVector<int> channelPins; // per channel: its pin number when it drives it, else -1
};

struct PinState {
    QStringList owners; // peripherals that use the pin; more than one is a conflict
    bool selected = false; // given to a peripheral in the port-select byte
    bool tristate = false;
    bool wakeup = false;
};

struct PortState {
    int pinCount = PinsPerPort;
    bool pullUp = true;
    std::array<PinState, PinsPerPort> pins;
};

struct HardwareConfig {
    quint8 systemFlags = 0, txPower = 0, ioCapability = 0, timerTicks = 0, packetChannel = 0;
    quint8 lockBits = 0, wakeupPin = 0, pmux = 0, peripheralLocation = 0;
    std::array<quint8, PortCount> portSelect{};
    std::array<UsartConfig, UsartCount> usarts;
    std::array<TimerConfig, TimerCount> timers;
    std::array<PortState, PortCount> ports;
    std::array<int, EndpointCount> endpointLinks{};
    int fillNotFF = 0; // bytes of the unused area 34 to 254 that are not 0xFF
};

// Decodes a block of HardwareBlockSize bytes; bytes past the end of a
// shorter array read as 0xFF.
HardwareConfig decodeHardware(const QByteArray &block);

// "api", "test", "script", "usb", "uart0", "uart1"; "none" for NoEndpoint.
QString endpointName(int endpoint);

// Pins of a mask in words, grouped by port: "port 0 pins 2 to 5".
QString pinListText(quint32 mask);
