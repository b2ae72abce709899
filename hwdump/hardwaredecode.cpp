/*
 * Decodes a hardware configuration block in one pass and then works out the owners of the pins by
 * elimination. The general settings come first, because the USART, port and timer steps look up
 * locations, select bits and endpoint links in them. USARTs claim their pins before the timers do,
 * and the shared mask of explained pins carries those claims forward: a timer channel gets a
 * selected pin that nothing has explained yet. Selected pins still left over are put down to an
 * unknown peripheral. Two helpers at the end turn endpoint numbers and pin masks into words.
 */
#include "hardwaredecode.h"

namespace {

// Timer 1's flag in port 2's select byte, as the pin it would be.
constexpr int Timer1FlagPin = 2 * PinsPerPort + 3;
// readTimer tests the flag by its pin number, through selected() and the explained mask. This
// check ties that number to the bit in the select byte: pin 19 is bit 3 of port 2.
static_assert(Timer1Port2Select == 1 << (Timer1FlagPin % PinsPerPort));

// Good for one decode() call: owners, channel pins and the fill count are appended to or counted
// up, so a second run would double them. It holds a reference to the block, which must outlive it.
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
        // Timer 1 comes last because a free selected pin is enough to make it count as in use. Run
        // earlier, it would take pins that a configured timer 3 or 4 shares with it.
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
        // A byte beyond the end reads as one with all its bits set, not as zero.
        return offset < block.size() ? quint8(block.at(offset)) : quint8(0xFF);
    }

    void addOwner(int pin, const QString &owner)
    {
        // Pins the port does not have are dropped. Port 2 has its own pin count, so readPort must
        // have run before owners are added.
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
        // Bytes missing from a short block read as 0xFF and so do not add to the count.
        for (int i = SettingsEnd; i < LockBits; ++i) {
            if (byte(i) != Unset)
                ++config.fillNotFF;
        }
    }

    void readUsart(int c)
    {
        UsartConfig &u = config.usarts[c];
        const int at = UsartRecords + UsartRecordSize * c;
        u.channel = c;
        u.control = byte(at + UsartControl);
        u.frame = byte(at + UsartFrame);
        u.clock = byte(at + UsartClock);
        u.mantissa = byte(at + UsartBaudMantissa);
        // The clock byte is shared: the exponent sits under its own mask, beside the polarity,
        // phase and bit-order bits.
        u.exponent = u.clock & BaudExponentMask;
        u.rate = usartBitRate(u.mantissa, u.exponent);
        u.flowControl = u.frame & FlowControlBit;
        u.twoStopBits = u.frame & TwoStopBitsBit;
        u.stopHigh = u.frame & StopHighBit;
        u.startHigh = u.frame & StartHighBit;
        u.clockPositive = u.clock & PolarityPositiveBit;
        u.clockPhase = u.clock & PhaseBit;
        u.msbFirst = u.clock & MsbFirstBit;
        // Bit c of the location byte belongs to USART c. A value of 0x02 puts USART 1 at location
        // 2 and leaves USART 0 at location 1.
        u.location = (config.peripheralLocation >> c) & 1 ? 2 : 1;
        u.endpoint = config.endpointLinks[Uart0Endpoint + c];

        // The order matters. A zero control byte means off, while a non-zero one without the
        // enable bit is kept as Unknown so that the odd record shows up in the output. The packet
        // channel counts for a USART in UART mode alone.
        if (u.control == 0)
            u.mode = UsartMode::Off;
        else if (!(u.control & UsartEnabledBit))
            u.mode = UsartMode::Unknown;
        else if (u.control & UartModeBit)
            u.mode = config.packetChannel == c ? UsartMode::Packet : UsartMode::Uart;
        else
            u.mode = u.control & SpiSlaveBit ? UsartMode::SpiSlave : UsartMode::SpiMaster;

        // Off and Unknown keep an empty pin mask, so ownUsartPins claims nothing for them. An SPI
        // master has a pin table of its own; the other modes share one.
        if (u.mode != UsartMode::Off && u.mode != UsartMode::Unknown) {
            const auto &table = u.mode == UsartMode::SpiMaster ? SpiMasterPins : UsartPins;
            u.pins = table[c][u.location - 1];
        }
    }

    void readPort(int p)
    {
        PortState &port = config.ports[p];
        port.pinCount = p == 2 ? Port2Pins : PinsPerPort;
        // The pull direction of each port is held in port 2's input byte, one bit per port.
        port.pullUp = (byte(PortInput + 2) >> (PullUpShift + p)) & 1;
        for (int b = 0; b < port.pinCount; ++b) {
            PinState &pin = port.pins[b];
            pin.selected = (config.portSelect[p] >> b) & 1;
            // Tristate and wake-up are stored inverted: a cleared bit turns them on. A mask byte
            // of 0xFE marks pin 0 and no other.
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
                // Marked even if the pin's select bit is clear. That does no harm, as the mask is
                // consulted together with selected().
                explained |= 1u << pin;
            }
        }
    }

    // A channel drives its pin when the pin is selected and no USART explains it.
    void readTimer(int t)
    {
        // t is a position in the table, not the timer's number; position 0 is timer 1.
        const TimerPins &layout = HardwareTimers[t];
        TimerConfig &timer = config.timers[t];
        timer.index = layout.index;
        timer.control = byte(TimerControl + t);
        timer.mode = timer.control & TimerModeMask;
        const bool atLocation2 = config.peripheralLocation & layout.locationBit;
        timer.location = atLocation2 ? 2 : 1;
        // Timer 1 has no configured bit. It counts as in use when its control byte is not zero,
        // when it is moved to location 2, or, further down, when one of its channels drives a pin.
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
            if (pin == NoPin)
                break;
            const bool drives = selected(pin) && !((explained >> pin) & 1);
            // A channel that drives nothing still takes a place, so the list position stays the
            // channel number. If the first channel is idle and the second drives, the size is 2 by
            // then and the owner reads "ch1".
            timer.channelPins << (drives ? pin : -1);
            if (!drives)
                continue;
            addOwner(pin, QStringLiteral("timer%1 ch%2").arg(timer.index).arg(timer.channelPins.size() - 1));
            explained |= 1u << pin;
            timer.inUse = true;
        }
        // The flag shares port 2's select byte with real pins. Marking it as explained stops
        // ownUnexplainedPins from taking it for a pin given to an unknown peripheral.
        if (t == 0 && timer.location == 1 && selected(Timer1FlagPin) && !((explained >> Timer1FlagPin) & 1)) {
            for (int ch = 0; ch < MaxTimerChannels; ++ch) {
                if ((Timer1LowChannels >> ch) & 1 && timer.channelPins.value(ch, NoPin) != NoPin)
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
        // These users claim their pins whatever the select bits say. A pin that a USART or timer
        // has already claimed thus gets a second owner, which is how a conflict comes to light.
        if (!(config.systemFlags & SleepCrystalOff)) {
            for (int pin : SleepCrystalPins)
                addOwner(pin, QStringLiteral("xosc"));
        }
        if ((config.systemFlags & UsbOn) && config.endpointLinks[UsbEndpoint] != NoEndpoint)
            addOwner(UsbEnablePin, QStringLiteral("usb_enable"));
        // The byte is stored inverted, so 0xFF turns both functions off. The mask removes the high
        // bits that ~ sets after promotion to int.
        const int pmux = ~config.pmux & 0xFF;
        if (pmux & PmuxEnable)
            addOwner(1 * PinsPerPort + (pmux & PmuxPinMask), QStringLiteral("pmux_regulator"));
        // The same enable and pin layout, higher up in the byte. No port offset is added here, so
        // the pin counts from port 0, while the regulator's counts from port 1.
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

QString endpointName(int endpoint)
{
    if (endpoint >= 0 && endpoint < EndpointCount)
        return QString::fromLatin1(EndpointNames[endpoint]);
    if (endpoint == NoEndpoint)
        return QStringLiteral("none");
    return QStringLiteral("unknown endpoint %1").arg(endpoint);
}

// Runs of three or more pins are shortened to "first to last"; shorter ones are listed singly.
// Mask 0x0339 gives "port 0 pins 0, 3 to 5; port 1 pins 0, 1". Ports without a pin in the mask are
// left out.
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
            // Continues behind the run, so its pins are not looked at again.
            b = last + 1;
        }
        if (count)
            ports << QStringLiteral("port %1 %2 %3").arg(p).arg(QLatin1String(count == 1 ? "pin" : "pins"), runs.join(QLatin1String(", ")));
    }
    return ports.isEmpty() ? QStringLiteral("no pins") : ports.join(QLatin1String("; "));
}
