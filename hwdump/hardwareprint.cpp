/*
 * Renders a decoded HardwareConfig in two forms, a list of text lines in sections and a nested
 * JSON object. Both follow the same order of system settings, endpoint links, USARTs, timers and
 * ports, and both read the struct without changing it. They share the decoding of the pairing
 * capability and the USART mode names, so a change there shows in both. A USART without a usable
 * mode and a timer not in use are cut down to a short entry in either form. Codes that are not
 * recognised are shown as unknown or null, not treated as errors.
 */
#include "hardwareprint.h"

#include <QJsonArray>

#include <algorithm>

namespace {

// System flags: besides the switches, bits 5 and 6 stay set, bit 7 clear.
constexpr quint8 FixedFlagsMask = 0xE0;
constexpr quint8 FixedFlags = 0x60;

// The names of the pairing capability codes.
const char *const IoCapabilityNames[IoCapabilityCount] = {"DisplayOnly", "DisplayYesNo", "KeyboardOnly",
                                                          "NoInputNoOutput", "KeyboardDisplay"};

// Pads to two digits and capitalises them before the prefix is joined: 10 gives 0x0A.
QString hex2(int value)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// Two spaces of indent and a label padded to 17 characters put the value after 19 characters. A
// label of 17 or more would run into its value.
QString setting(const char *label, const QString &text)
{
    return QStringLiteral("  %1%2").arg(QLatin1String(label), -17).arg(text);
}

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// The pairing capability's code and whether it is stored as its digit;
// -1 for a byte that is neither form.
int ioCapabilityCode(int stored, bool *asDigit)
{
    *asDigit = stored >= IoCapabilityDigitZero && stored < IoCapabilityDigitZero + IoCapabilityCount;
    // A result other than -1 lies between 0 and IoCapabilityCount - 1, so callers may use it as an
    // index into IoCapabilityNames once they have ruled out -1.
    if (*asDigit)
        return stored - IoCapabilityDigitZero;
    // No lower bound is needed, because the callers pass an unsigned byte.
    return stored < IoCapabilityCount ? stored : -1;
}

QString ioCapabilityText(int stored)
{
    bool asDigit = false;
    const int code = ioCapabilityCode(stored, &asDigit);
    // This has to come before the name is looked up: -1 would index in front of the array.
    if (code < 0)
        return QStringLiteral("unknown (%1)").arg(hex2(stored));
    return QStringLiteral("%1 %2 (stored as the %3)").arg(code).arg(QLatin1String(IoCapabilityNames[code]))
        .arg(QLatin1String(asDigit ? "digit" : "bare code"));
}

QString wakeupPinText(quint8 wakeup)
{
    // Unset must be ruled out first. Its bits would otherwise be split up and printed as a port, a
    // pin and a state.
    if (wakeup == Unset)
        return QStringLiteral("none");
    return QStringLiteral("port %1 pin %2, state %3")
        .arg((wakeup >> WakeupPortShift) & WakeupPortMask)
        .arg(wakeup & WakeupPinMask)
        .arg(QLatin1String(wakeup & WakeOnUp ? "up" : "down"));
}

QStringList systemLines(const HardwareConfig &c)
{
    QStringList lines{QStringLiteral("System")};
    // For the sleep crystal and the slow clock a set bit means off, so these two are read the
    // other way round from the USB, stack and sleep switches.
    lines << setting("sleep crystal", (c.systemFlags & SleepCrystalOff) ? QStringLiteral("not used")
                                                                          : QStringLiteral("in use"));
    lines << setting("USB", onOff(c.systemFlags & UsbOn));
    lines << setting("stack", onOff(c.systemFlags & StackOn));
    lines << setting("sleep", onOff(c.systemFlags & SleepOn));
    lines << setting("slow clock", onOff(!(c.systemFlags & SlowClockOff)));
    // Shown just when the fixed bits are wrong. 0x67 masked with 0xE0 leaves 0x60 and passes; 0xE7
    // leaves 0xE0 and is reported.
    if ((c.systemFlags & FixedFlagsMask) != FixedFlags)
        lines << setting("system flags", QStringLiteral("%1 (bits 5, 6 and 7 should be 1, 1 and 0)").arg(hex2(c.systemFlags)));
    lines << setting("debug interface", (c.lockBits & DebugUnlocked) ? QStringLiteral("open")
                                                                     : QStringLiteral("locked"));
    // The level is the upper part of the byte. The raw value is printed beside it so that the bits
    // shifted out stay visible.
    lines << setting("transmit power", QStringLiteral("level %1 (%2)").arg(c.txPower >> TxPowerShift).arg(hex2(c.txPower)));
    lines << setting("io capability", ioCapabilityText(c.ioCapability));
    lines << setting("wake-up pin", wakeupPinText(c.wakeupPin));
    lines << setting("timer ticks", QStringLiteral("speed %1").arg((c.timerTicks >> TimerTicksShift) & TimerTicksMask));
    // Apart from Unset, the number is printed as stored, without a check that such a USART exists.
    lines << setting("packet channel", c.packetChannel == Unset
                                           ? QStringLiteral("none")
                                           : QStringLiteral("USART %1").arg(c.packetChannel));
    if (c.fillNotFF)
        lines << setting("unused area", QStringLiteral("%1 of bytes 34 to 254 are not 0xFF").arg(c.fillNotFF));
    return lines;
}

QStringList endpointLines(const HardwareConfig &c)
{
    QStringList lines{QStringLiteral("Endpoint links")};
    for (int e = 0; e < EndpointCount; ++e) {
        if (c.endpointLinks[e] != NoEndpoint)
            lines << QStringLiteral("  %1 -> %2").arg(endpointName(e), endpointName(c.endpointLinks[e]));
    }
    // One line means that the heading is still alone and no link was found.
    if (lines.size() == 1)
        lines << QStringLiteral("  none");
    return lines;
}

QString usartModeText(const UsartConfig &u)
{
    // There is no default case, so a compiler can warn when a new mode is not handled. Unknown
    // leaves the switch for the last return, which also covers a value outside the enumeration.
    switch (u.mode) {
    case UsartMode::Uart:
        return QStringLiteral("UART");
    case UsartMode::Packet:
        return QStringLiteral("packet UART");
    case UsartMode::SpiMaster:
        return QStringLiteral("SPI master");
    case UsartMode::SpiSlave:
        return QStringLiteral("SPI slave");
    case UsartMode::Off:
        return QStringLiteral("not configured");
    case UsartMode::Unknown:
        break;
    }
    return QStringLiteral("unknown mode (control %1)").arg(hex2(u.control));
}

// The third placeholder takes the plural s or an empty string, giving "1 stop bit" or "2 stop
// bits".
QString framingText(const UsartConfig &u)
{
    return QStringLiteral("%1, %2 stop bit%3, stop bit %4, start bit %5")
        .arg(QLatin1String(u.flowControl ? "flow control" : "no flow control"))
        .arg(u.twoStopBits ? 2 : 1)
        .arg(QLatin1String(u.twoStopBits ? "s" : ""))
        .arg(QLatin1String(u.stopHigh ? "high" : "low"))
        .arg(QLatin1String(u.startHigh ? "high" : "low"));
}

QString spiClockText(const UsartConfig &u)
{
    return QStringLiteral("polarity %1, phase %2, %3 first")
        .arg(QLatin1String(u.clockPositive ? "positive" : "negative"))
        .arg(u.clockPhase ? 1 : 0)
        .arg(QLatin1String(u.msbFirst ? "msb" : "lsb"));
}

QStringList usartLines(const UsartConfig &u)
{
    QStringList lines{QStringLiteral("USART %1: %2").arg(u.channel).arg(usartModeText(u))};
    // Without a usable mode the decoder has set no pins, so location and framing would tell
    // nothing. An unknown mode adds its four raw record bytes, from which the reader can work out
    // what was stored; a USART that is off needs only the heading.
    if (u.mode == UsartMode::Off || u.mode == UsartMode::Unknown) {
        if (u.mode == UsartMode::Unknown)
            lines << setting("record", QStringLiteral("%1 %2 %3 %4").arg(hex2(u.control), hex2(u.frame), hex2(u.clock),
                                                                       hex2(u.mantissa)));
        return lines;
    }
    lines << setting("bit rate", QStringLiteral("%1 bit/s (mantissa %2, exponent %3)")
                                     .arg(u.rate).arg(u.mantissa).arg(u.exponent));
    lines << setting("framing", framingText(u));
    // Framing is printed for UART and SPI alike, the clock settings for the two SPI modes alone.
    if (u.mode == UsartMode::SpiMaster || u.mode == UsartMode::SpiSlave)
        lines << setting("SPI clock", spiClockText(u));
    lines << setting("location", QStringLiteral("%1: %2").arg(u.location).arg(pinListText(u.pins)));
    lines << setting("endpoint", endpointName(u.endpoint));
    return lines;
}

QStringList timerLines(const TimerConfig &t)
{
    if (!t.inUse)
        return {QStringLiteral("Timer %1: not configured").arg(t.index)};
    QStringList channels;
    for (int ch = 0; ch < t.channelPins.size(); ++ch) {
        // Idle channels are -1 and must be skipped before the shift, which is undefined for a
        // negative count. The loop index is still the channel number: {-1, 9} gives "1 on port 1
        // pin 1".
        if (t.channelPins.at(ch) >= 0)
            channels << QStringLiteral("%1 on %2").arg(ch).arg(pinListText(1u << t.channelPins.at(ch)));
    }
    QStringList lines{QStringLiteral("Timer %1: mode %2, divisor %3 (control %4)")
                          .arg(t.index).arg(t.mode).arg(t.divisor).arg(hex2(t.control))};
    lines << setting("location", QString::number(t.location));
    // A timer can be in use without driving a pin, for instance when only its control byte is set.
    lines << setting("channels", channels.isEmpty() ? QStringLiteral("none on a pin")
                                                    : channels.join(QLatin1String(", ")));
    return lines;
}

// ownerWidth measures this same text, so a change to the wording here cannot put the columns out
// of line.
QString pinOwnerText(const PinState &pin)
{
    if (pin.owners.isEmpty())
        return QStringLiteral("-");
    // Owners stand in the order in which the decoder added them: USARTs, then timers or the
    // unknown peripheral, then the other users.
    QString text = pin.owners.join(QLatin1String(" + "));
    if (pin.owners.size() > 1)
        text += QStringLiteral(" (conflict)");
    return text;
}

QStringList portLines(int index, const PortState &port, int ownerWidth)
{
    QStringList lines{QStringLiteral("Port %1: %2 pins, pull-%3").arg(index).arg(port.pinCount)
                          .arg(QLatin1String(port.pullUp ? "up" : "down"))};
    // The negative width pads "owner" on the right, as the rows below do with their entries.
    lines << QStringLiteral("  pin  %1  tristate  wake-up").arg(QStringLiteral("owner"), -ownerWidth);
    for (int b = 0; b < port.pinCount; ++b) {
        const PinState &pin = port.pins[b];
        // The widths follow the heading: three for "pin", then the owner column. The tristate
        // entry takes nine characters and one space, which matches the eight letters of "tristate"
        // and the two spaces after it.
        lines << QStringLiteral("  %1  %2  %3 %4")
                     .arg(b, 3)
                     .arg(pinOwnerText(pin), -ownerWidth)
                     .arg(QLatin1String(pin.tristate ? "yes" : "-"), -9)
                     .arg(QLatin1String(pin.wakeup ? "yes" : "-"));
    }
    return lines;
}

// The owner column is as wide as its widest entry, in every port alike.
int ownerWidth(const HardwareConfig &config)
{
    // Starting from the heading's own width keeps the column at least as wide as its title, even
    // if all pins are free and show a dash.
    int width = int(QStringLiteral("owner").size());
    for (const PortState &port : config.ports) {
        // Stops at the port's pin count, as portLines does; array places beyond it are not printed
        // and must not widen the column.
        for (int b = 0; b < port.pinCount; ++b)
            width = std::max(width, int(pinOwnerText(port.pins[b]).size()));
    }
    return width;
}

} // namespace

QStringList describeHardware(const HardwareConfig &config)
{
    QStringList lines = systemLines(config);
    // The empty string makes a blank line between sections. Appending a list adds its lines one by
    // one.
    lines << QString() << endpointLines(config);
    for (const UsartConfig &u : config.usarts)
        lines << QString() << usartLines(u);
    // One blank line comes before the timers as a group; they follow each other without a gap,
    // unlike the USARTs and ports.
    lines << QString();
    for (const TimerConfig &t : config.timers)
        lines << timerLines(t);
    // Measured over all ports before the first one is printed, so their tables line up with each
    // other.
    const int width = ownerWidth(config);
    for (int p = 0; p < PortCount; ++p)
        lines << QString() << portLines(p, config.ports[p], width);
    return lines;
}

namespace {

// Splits mask bits back into port and pin, with the numbering the decoder uses: bit 10 is port 1,
// pin 2.
QJsonArray pinsJson(quint32 mask)
{
    QJsonArray pins;
    for (int pin = 0; pin < PortCount * PinsPerPort; ++pin) {
        if ((mask >> pin) & 1)
            pins << QJsonObject{{QStringLiteral("port"), pin / PinsPerPort}, {QStringLiteral("pin"), pin % PinsPerPort}};
    }
    return pins;
}

QJsonObject systemJson(const HardwareConfig &c)
{
    bool asDigit = false;
    const int code = ioCapabilityCode(c.ioCapability, &asDigit);
    // Stays null when no wake-up pin is set. The raw byte is written under its own key below, so
    // nothing is lost by that.
    QJsonValue wakeup = QJsonValue::Null;
    if (c.wakeupPin != Unset)
        wakeup = QJsonObject{{QStringLiteral("port"), (c.wakeupPin >> WakeupPortShift) & WakeupPortMask},
                             {QStringLiteral("pin"), c.wakeupPin & WakeupPinMask},
                             {QStringLiteral("state"), QLatin1String(c.wakeupPin & WakeOnUp ? "up" : "down")}};
    QJsonObject system;
    system[QStringLiteral("flags")] = c.systemFlags;
    system[QStringLiteral("sleepCrystal")] = !(c.systemFlags & SleepCrystalOff);
    // The conversion gives true or false; without it the object would hold the number of the
    // masked bit.
    system[QStringLiteral("usb")] = bool(c.systemFlags & UsbOn);
    system[QStringLiteral("stack")] = bool(c.systemFlags & StackOn);
    system[QStringLiteral("sleep")] = bool(c.systemFlags & SleepOn);
    system[QStringLiteral("slowClock")] = !(c.systemFlags & SlowClockOff);
    system[QStringLiteral("fixedFlagsAsExpected")] = (c.systemFlags & FixedFlagsMask) == FixedFlags;
    system[QStringLiteral("lockBits")] = c.lockBits;
    system[QStringLiteral("debugLocked")] = !(c.lockBits & DebugUnlocked);
    system[QStringLiteral("txPower")] = c.txPower;
    system[QStringLiteral("txPowerLevel")] = c.txPower >> TxPowerShift;
    system[QStringLiteral("ioCapability")] = c.ioCapability;
    // Both branches are wrapped because the bare enumerator and the int would combine to an int,
    // and an unknown code would come out as a number instead of null.
    system[QStringLiteral("ioCapabilityCode")] = code < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(code);
    // The test also guards the array access, since code is -1 for an unknown byte.
    system[QStringLiteral("ioCapabilityName")] = code < 0 ? QJsonValue(QJsonValue::Null)
                                                          : QJsonValue(QLatin1String(IoCapabilityNames[code]));
    system[QStringLiteral("ioCapabilityStoredAs")] = code < 0 ? QJsonValue(QJsonValue::Null)
                                                              : QJsonValue(QLatin1String(asDigit ? "digit" : "bare code"));
    system[QStringLiteral("wakeupPinByte")] = c.wakeupPin;
    system[QStringLiteral("wakeupPin")] = wakeup;
    system[QStringLiteral("timerTicks")] = c.timerTicks;
    system[QStringLiteral("timerTickSpeed")] = (c.timerTicks >> TimerTicksShift) & TimerTicksMask;
    // Null stands for no packet channel. Unlike the text, which says "none", a reader gets either
    // null or a number here.
    system[QStringLiteral("packetChannel")] = c.packetChannel == Unset ? QJsonValue(QJsonValue::Null)
                                                                                 : QJsonValue(c.packetChannel);
    system[QStringLiteral("unusedNotFF")] = c.fillNotFF;
    return system;
}

QJsonArray endpointLinksJson(const HardwareConfig &c)
{
    // Unlinked endpoints are left out, so a block without links gives an empty array, where the
    // text has a line saying "none".
    QJsonArray links;
    for (int e = 0; e < EndpointCount; ++e) {
        if (c.endpointLinks[e] != NoEndpoint)
            links << QJsonObject{{QStringLiteral("from"), endpointName(e)},
                                 {QStringLiteral("to"), endpointName(c.endpointLinks[e])}};
    }
    return links;
}

QJsonObject usartJson(const UsartConfig &u)
{
    QJsonObject usart;
    usart[QStringLiteral("channel")] = u.channel;
    // For an unknown mode usartModeText would put the control byte into the string. A fixed word
    // is easier to test for, and the record below holds the byte.
    usart[QStringLiteral("mode")] = u.mode == UsartMode::Unknown ? QStringLiteral("unknown") : usartModeText(u);
    // List initialisation does not allow an implicit narrowing from quint8 to char, hence the
    // casts. The array has no terminator and may contain zeros, so its size is passed along.
    const char record[] = {char(u.control), char(u.frame), char(u.clock), char(u.mantissa)};
    usart[QStringLiteral("record")] = QString::fromLatin1(QByteArray(record, sizeof record).toHex());
    // A USART that is off or unknown has just its channel, mode and record. Readers of the JSON
    // must not count on the other keys.
    if (u.mode == UsartMode::Off || u.mode == UsartMode::Unknown)
        return usart;
    usart[QStringLiteral("bitRate")] = u.rate;
    usart[QStringLiteral("mantissa")] = u.mantissa;
    usart[QStringLiteral("exponent")] = u.exponent;
    usart[QStringLiteral("flowControl")] = u.flowControl;
    usart[QStringLiteral("stopBits")] = u.twoStopBits ? 2 : 1;
    usart[QStringLiteral("stopBitHigh")] = u.stopHigh;
    usart[QStringLiteral("startBitHigh")] = u.startHigh;
    // This key is present for the SPI modes alone; a UART entry lacks it instead of holding null.
    if (u.mode == UsartMode::SpiMaster || u.mode == UsartMode::SpiSlave)
        usart[QStringLiteral("spiClock")] = QJsonObject{{QStringLiteral("polarityPositive"), u.clockPositive},
                                                        {QStringLiteral("phase"), u.clockPhase ? 1 : 0},
                                                        {QStringLiteral("msbFirst"), u.msbFirst}};
    usart[QStringLiteral("location")] = u.location;
    usart[QStringLiteral("pins")] = pinsJson(u.pins);
    usart[QStringLiteral("endpoint")] = endpointName(u.endpoint);
    return usart;
}

QJsonObject timerJson(const TimerConfig &t)
{
    QJsonObject timer{{QStringLiteral("timer"), t.index}, {QStringLiteral("configured"), t.inUse},
                      {QStringLiteral("control"), t.control}};
    // The control byte has already been written, so an unused timer still shows what the block
    // stores for it.
    if (!t.inUse)
        return timer;
    QJsonArray channels;
    for (int ch = 0; ch < t.channelPins.size(); ++ch) {
        const int pin = t.channelPins.at(ch);
        // Idle channels are skipped, so array positions do not match channel numbers; that is why
        // each entry names its channel.
        if (pin >= 0)
            channels << QJsonObject{{QStringLiteral("channel"), ch}, {QStringLiteral("port"), pin / PinsPerPort},
                                    {QStringLiteral("pin"), pin % PinsPerPort}};
    }
    timer[QStringLiteral("mode")] = t.mode;
    timer[QStringLiteral("divisor")] = t.divisor;
    timer[QStringLiteral("location")] = t.location;
    timer[QStringLiteral("channels")] = channels;
    return timer;
}

QJsonObject portJson(int index, const PortState &port)
{
    QJsonArray pins;
    for (int b = 0; b < port.pinCount; ++b) {
        const PinState &pin = port.pins[b];
        // Owners stay separate strings, and a free pin has an empty array where the text shows a
        // dash. The conflict rule is the one pinOwnerText applies, more than one owner, and the
        // two should be changed together.
        pins << QJsonObject{{QStringLiteral("pin"), b},
                            {QStringLiteral("owners"), QJsonArray::fromStringList(pin.owners)},
                            {QStringLiteral("conflict"), pin.owners.size() > 1},
                            {QStringLiteral("tristate"), pin.tristate},
                            {QStringLiteral("wakeup"), pin.wakeup}};
    }
    return QJsonObject{{QStringLiteral("port"), index}, {QStringLiteral("pinCount"), port.pinCount},
                       {QStringLiteral("pull"), QLatin1String(port.pullUp ? "up" : "down")},
                       {QStringLiteral("pins"), pins}};
}

} // namespace

QJsonObject hardwareJson(const HardwareConfig &config)
{
    // Entries keep the order of the decoded arrays. For timers the position is not the timer's
    // number, so readers should go by the "timer" key.
    QJsonArray usarts, timers, ports;
    for (const UsartConfig &u : config.usarts)
        usarts << usartJson(u);
    for (const TimerConfig &t : config.timers)
        timers << timerJson(t);
    for (int p = 0; p < PortCount; ++p)
        ports << portJson(p, config.ports[p]);
    return QJsonObject{{QStringLiteral("system"), systemJson(config)},
                       {QStringLiteral("endpointLinks"), endpointLinksJson(config)},
                       {QStringLiteral("usarts"), usarts},
                       {QStringLiteral("timers"), timers},
                       {QStringLiteral("ports"), ports}};
}
