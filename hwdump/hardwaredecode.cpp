#include "hardwaredecode.h"

namespace {

// Offsets of the settings record; 34 to 254 are unused and 255 holds the
// debug lock.
enum Offset {
    SystemFlags = 0,
    TxPower = 1,
    UsartRecords = 2, // channel c at 2 + 4c: control, frame, clock, mantissa
    PeripheralLocation = 10,
    PortSelect = 11,
    EndpointLinks = 14,
    WakeupPin = 20,
    WakeupMask = 21, // inverted: a cleared bit is a wake-up pin
    IoCapability = 24,
    PortInput = 25,  // inverted tristate masks; port 2's top bits are the pulls
    Pmux = 28,       // inverted
    TimerControl = 29,
    TimerTicks = 32,
    PacketChannel = 33,
    FillStart = 34,
    LockBits = 255,
};
constexpr int UsartRecordSize = 4;

// System flags: a cleared bit switches a feature.
constexpr quint8 SleepOscillatorOff = 0x01;
constexpr quint8 UsbOn = 0x02;

// USART control: bit 6 is set in every mode once the element has been
// compiled; bit 7 runs the channel as a UART, bit 5 makes an SPI slave.
constexpr quint8 UsartConfigured = 0x40;
constexpr quint8 UsartUartMode = 0x80;
constexpr quint8 UsartSpiSlave = 0x20;
// Frame: flow control, two stop bits, stop and start bit levels.
constexpr quint8 FrameFlowControl = 0x40;
constexpr quint8 FrameTwoStopBits = 0x04;
constexpr quint8 FrameStopHigh = 0x02;
constexpr quint8 FrameStartHigh = 0x01;
// Clock: the baud exponent in bits 0 to 4; SPI polarity, phase, bit order.
constexpr quint8 ClockExponentMask = 0x1F;
constexpr quint8 ClockPolarityPositive = 0x80;
constexpr quint8 ClockPhase = 0x40;
constexpr quint8 ClockMsbFirst = 0x20;

// The rate is (256 + m) * 2^x * 32 MHz / 2^28.
constexpr qint64 UsartClock = 32000000;
constexpr int BaudFractionBits = 28;
constexpr int MantissaOffset = 256;

// A USART's pins as a mask of pin numbers (port * 8 + pin), by location
// 1 and 2: four pins in UART, packet and SPI slave mode, three as SPI master.
constexpr quint32 UsartPins[UsartCount][2] = {{0x3C, 0x3C00}, {0x3C, 0xF000}};
constexpr quint32 SpiMasterPins[UsartCount][2] = {{0x2C, 0x3800}, {0x38, 0xE000}};

// Timers: their control byte, their peripheral-location bit (location 2)
// and their channel pins at locations 1 and 2 (-1: no such channel).
struct TimerLayout {
    int index;
    quint8 locationBit;
    int channelPins[2][6];
};
constexpr TimerLayout TimerLayouts[] = {
    // Timer 1 at location 1 has a sixth channel bit, for port 0 pin 7.
    {1, 0x40, {{2, 3, 4, 5, 6, 7}, {10, 9, 8, 7, 6, -1}}},
    {3, 0x20, {{11, 12, -1, -1, -1, -1}, {14, 15, -1, -1, -1, -1}}},
    {4, 0x10, {{8, 9, -1, -1, -1, -1}, {16, 19, -1, -1, -1, -1}}},
};
// Timers 1: bits 0-1 mode, 2-3 divisor. Timers 3 and 4: bits 0-1 mode,
// bit 4 set once configured, bits 5-7 divisor.
constexpr quint8 TimerModeMask = 0x03;
constexpr int Timer1DivisorShift = 2;
constexpr quint8 Timer34Configured = 0x10;
constexpr int Timer34DivisorShift = 5;
// Timer 1 at location 1 also sets bit 3 of port 2's select byte when it
// drives any of its channels 0 to 3: a setting, not port 2 pin 3.
constexpr int Timer1FlagPin = 2 * PinsPerPort + 3;
constexpr int Timer1FlagChannels = 4;

// Port 2 has five pins; its input byte's bits 5 to 7 are the pull-ups of
// ports 0 to 2.
constexpr int Port2Pins = 5;
constexpr int PullUpShift = 5;

// Pmux, inverted: regulator pin of port 1 in the low nibble, clock pin of
// port 0 in the high nibble, each with an enable bit.
constexpr int PmuxEnable = 0x08;
constexpr int PmuxPinMask = 0x07;
constexpr int PmuxClockShift = 4;

// Owners of pins outside the port-select byte.
constexpr int SleepOscillatorPins[] = {2 * PinsPerPort + 3, 2 * PinsPerPort + 4};
constexpr int UsbEnablePin = 1 * PinsPerPort + 0;
constexpr int UsbEndpoint = 3;

class Decoder
{
public:
    explicit Decoder(const QByteArray &block) : block(block) {}

    HardwareConfig decode()
    {
        readSettings();
        for (int c = 0; c < UsartCount; ++c)
            readUsart(c);
        for (int p = 0; p < PortCount; ++p)
            readPort(p);
        ownUsartPins();
        for (int t = 1; t < 3; ++t) // timers 3 and 4 first: they say whether they are configured
            readTimer(t);
        readTimer(0);
        ownUnexplainedPins();
        ownOtherPins();
        return config;
    }

private:
    const QByteArray &block;
    HardwareConfig config;
    quint32 explained = 0; // selected pins whose peripheral is known

    quint8 byte(int offset) const
    {
        return offset < block.size() ? quint8(block.at(offset)) : quint8(0xFF);
    }

    void addOwner(int pin, const QString &owner)
    {
        const int port = pin / PinsPerPort, bit = pin % PinsPerPort;
        if (port < PortCount && bit < config.ports[port].pinCount)
            config.ports[port].pins[bit].owners << owner;
    }

    bool selected(int pin) const
    {
        const int port = pin / PinsPerPort;
        return port < PortCount && (config.portSelect[port] >> (pin % PinsPerPort)) & 1;
    }

    void readSettings()
    {
        config.systemFlags = byte(SystemFlags);
        config.txPower = byte(TxPower);
        config.peripheralLocation = byte(PeripheralLocation);
        for (int p = 0; p < PortCount; ++p)
            config.portSelect[p] = byte(PortSelect + p);
        for (int e = 0; e < EndpointCount; ++e)
            config.endpointLinks[e] = byte(EndpointLinks + e);
        config.wakeupPin = byte(WakeupPin);
        config.ioCapability = byte(IoCapability);
        config.pmux = byte(Pmux);
        config.timerTicks = byte(TimerTicks);
        config.packetChannel = byte(PacketChannel);
        config.lockBits = byte(LockBits);
        for (int i = FillStart; i < LockBits; ++i) {
            if (byte(i) != 0xFF)
                ++config.fillNotFF;
        }
    }

    void readUsart(int c)
    {
        UsartConfig &u = config.usarts[c];
        const int at = UsartRecords + UsartRecordSize * c;
        u.channel = c;
        u.control = byte(at);
        u.frame = byte(at + 1);
        u.clock = byte(at + 2);
        u.mantissa = byte(at + 3);
        u.exponent = u.clock & ClockExponentMask;
        u.rate = usartBitRate(u.mantissa, u.exponent);
        u.flowControl = u.frame & FrameFlowControl;
        u.twoStopBits = u.frame & FrameTwoStopBits;
        u.stopHigh = u.frame & FrameStopHigh;
        u.startHigh = u.frame & FrameStartHigh;
        u.clockPositive = u.clock & ClockPolarityPositive;
        u.clockPhase = u.clock & ClockPhase;
        u.msbFirst = u.clock & ClockMsbFirst;
        u.location = (config.peripheralLocation >> c) & 1 ? 2 : 1;
        u.endpoint = config.endpointLinks[4 + c];

        if (u.control == 0)
            u.mode = UsartMode::Off;
        else if (!(u.control & UsartConfigured))
            u.mode = UsartMode::Unknown;
        else if (u.control & UsartUartMode)
            u.mode = config.packetChannel == c ? UsartMode::Packet : UsartMode::Uart;
        else
            u.mode = u.control & UsartSpiSlave ? UsartMode::SpiSlave : UsartMode::SpiMaster;

        if (u.mode != UsartMode::Off && u.mode != UsartMode::Unknown) {
            const auto &table = u.mode == UsartMode::SpiMaster ? SpiMasterPins : UsartPins;
            u.pins = table[c][u.location - 1];
        }
    }

    void readPort(int p)
    {
        PortState &port = config.ports[p];
        port.pinCount = p == 2 ? Port2Pins : PinsPerPort;
        port.pullUp = (byte(PortInput + 2) >> (PullUpShift + p)) & 1;
        for (int b = 0; b < port.pinCount; ++b) {
            PinState &pin = port.pins[b];
            pin.selected = (config.portSelect[p] >> b) & 1;
            pin.tristate = !((byte(PortInput + p) >> b) & 1);
            pin.wakeup = !((byte(WakeupMask + p) >> b) & 1);
        }
    }

    void ownUsartPins()
    {
        for (const UsartConfig &u : config.usarts) {
            const QString owner = (u.mode == UsartMode::SpiMaster ? QStringLiteral("spimaster%1")
                                                                 : QStringLiteral("usart%1")).arg(u.channel);
            for (int pin = 0; pin < PortCount * PinsPerPort; ++pin) {
                if (!((u.pins >> pin) & 1))
                    continue;
                addOwner(pin, owner);
                explained |= 1u << pin;
            }
        }
    }

    // A channel drives its pin when the pin is selected and no USART explains it.
    void readTimer(int t)
    {
        const TimerLayout &layout = TimerLayouts[t];
        TimerConfig &timer = config.timers[t];
        timer.index = layout.index;
        timer.control = byte(TimerControl + t);
        timer.mode = timer.control & TimerModeMask;
        const bool atLocation2 = config.peripheralLocation & layout.locationBit;
        timer.location = atLocation2 ? 2 : 1;
        if (t == 0) {
            timer.divisor = (timer.control >> Timer1DivisorShift) & 0x03;
            timer.inUse = timer.control != 0 || atLocation2;
        } else {
            timer.divisor = timer.control >> Timer34DivisorShift;
            timer.inUse = timer.control & Timer34Configured;
            if (!timer.inUse)
                return;
        }
        for (int pin : layout.channelPins[timer.location - 1]) {
            if (pin < 0)
                break;
            const bool drives = selected(pin) && !((explained >> pin) & 1);
            timer.channelPins << (drives ? pin : -1);
            if (!drives)
                continue;
            addOwner(pin, QStringLiteral("timer%1 ch%2").arg(timer.index).arg(timer.channelPins.size() - 1));
            explained |= 1u << pin;
            timer.inUse = true;
        }
        if (t == 0 && timer.location == 1 && selected(Timer1FlagPin) && !((explained >> Timer1FlagPin) & 1)) {
            for (int ch = 0; ch < Timer1FlagChannels; ++ch) {
                if (timer.channelPins.value(ch, -1) >= 0)
                    explained |= 1u << Timer1FlagPin;
            }
        }
    }

    void ownUnexplainedPins()
    {
        for (int pin = 0; pin < PortCount * PinsPerPort; ++pin) {
            if (selected(pin) && !((explained >> pin) & 1))
                addOwner(pin, QStringLiteral("unknown peripheral"));
        }
    }

    void ownOtherPins()
    {
        if (!(config.systemFlags & SleepOscillatorOff)) {
            for (int pin : SleepOscillatorPins)
                addOwner(pin, QStringLiteral("xosc"));
        }
        if ((config.systemFlags & UsbOn) && config.endpointLinks[UsbEndpoint] != NoEndpoint)
            addOwner(UsbEnablePin, QStringLiteral("usb_enable"));
        const int pmux = ~config.pmux & 0xFF;
        if (pmux & PmuxEnable)
            addOwner(1 * PinsPerPort + (pmux & PmuxPinMask), QStringLiteral("pmux_regulator"));
        if ((pmux >> PmuxClockShift) & PmuxEnable)
            addOwner((pmux >> PmuxClockShift) & PmuxPinMask, QStringLiteral("pmux_clock"));
        for (int p = 0; p < PortCount; ++p) {
            for (int b = 0; b < config.ports[p].pinCount; ++b) {
                if (config.ports[p].pins[b].wakeup)
                    addOwner(p * PinsPerPort + b, QStringLiteral("wakeup_pin"));
            }
        }
    }
};

} // namespace

HardwareConfig decodeHardware(const QByteArray &block)
{
    return Decoder(block).decode();
}

qint64 usartBitRate(int mantissa, int exponent)
{
    const qint64 scaled = (MantissaOffset + mantissa) * UsartClock;
    return exponent >= BaudFractionBits ? scaled << (exponent - BaudFractionBits)
                                        : scaled >> (BaudFractionBits - exponent);
}

QString endpointName(int endpoint)
{
    static const char *const names[EndpointCount] = {"api", "test", "script", "usb", "uart0", "uart1"};
    if (endpoint >= 0 && endpoint < EndpointCount)
        return QString::fromLatin1(names[endpoint]);
    if (endpoint == NoEndpoint)
        return QStringLiteral("none");
    return QStringLiteral("unknown endpoint %1").arg(endpoint);
}

QString pinListText(quint32 mask)
{
    QStringList ports;
    for (int p = 0; p < PortCount; ++p) {
        QStringList runs;
        int count = 0;
        for (int b = 0; b < PinsPerPort;) {
            if (!((mask >> (p * PinsPerPort + b)) & 1)) {
                ++b;
                continue;
            }
            int last = b;
            while (last + 1 < PinsPerPort && (mask >> (p * PinsPerPort + last + 1)) & 1)
                ++last;
            count += last - b + 1;
            if (last - b >= 2)
                runs << QStringLiteral("%1 to %2").arg(b).arg(last);
            else
                for (int i = b; i <= last; ++i)
                    runs << QString::number(i);
            b = last + 1;
        }
        if (count)
            ports << QStringLiteral("port %1 %2 %3").arg(p).arg(QLatin1String(count == 1 ? "pin" : "pins"), runs.join(QLatin1String(", ")));
    }
    return ports.isEmpty() ? QStringLiteral("no pins") : ports.join(QLatin1String("; "));
}
