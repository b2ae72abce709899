/*
 * Turns the port, wake-up, pmux, timer and tick elements into bytes of the shared hardware block.
 * A handler reads its attributes, checks or trims the values, notes the setting under a key so
 * that a repeated element can be noticed, and writes its bytes. Those that take pins also claim
 * them, and a claim can fail after part of the block has been written. Some block bytes are shared
 * between elements, so their bits are merged rather than assigned.
 */
#include "ports.h"

#include "numbers.h"
#include "reading.h"

#include "xmldocument.h"

namespace {

// The three ports have neighbouring pull bits in one byte, port 0 at PullUpShift and the others
// above it.
quint8 pullUpBit(int port)
{
    return quint8(1 << (PullUpShift + port));
}

// The values are the timer numbers as written in the 'index' attribute, so that number can be
// compared with them directly.
enum TimerIndex { Timer1 = 1, Timer3 = 3, Timer4 = 4 };

// A timer's layout in the block, with the owner of the pins it takes.
struct TimerLayout {
    // A reference to the entry in HardwareTimers, not a copy of it.
    const TimerPins &pins;
    int controlOffset;
    PinOwner owner;
};

// Each row ties a timer to its own control byte and pin owner; the three control bytes follow each
// other from TimerControl on.
const TimerLayout timerLayouts[] = {
    {HardwareTimers[0], TimerControl + 0, Timer1Owner},
    {HardwareTimers[1], TimerControl + 1, Timer3Owner},
    {HardwareTimers[2], TimerControl + 2, Timer4Owner},
};

// Searches by timer number, not by row. Numbers without a row, such as 0 or 2, give null, which
// the caller has to test.
const TimerLayout *timerLayout(int index)
{
    for (const TimerLayout &layout : timerLayouts) {
        if (layout.pins.index == index)
            return &layout;
    }
    return nullptr;
}

} // namespace

// Stores the inverted tristate mask and the pull bit of one port. A second element for the same
// port replaces both.
Status compilePort(const XmlElement &element, HardwareCompilation &compilation)
{
    HardwareBlock &block = compilation.block;
    // A missing index means port 0. The range check below must come before the index is used to
    // address the block.
    const int index = decimalAttribute(compilation, element, QStringLiteral("index"), QStringLiteral("0"));
    if (index < 0 || index >= PortCount)
        return elementError(element, QStringLiteral("invalid port index:%1\n").arg(index),
                            QStringLiteral("attribute 'index' of %1 is %2, not a port 0 to 2").arg(tag(element)).arg(index));
    const int tristate = cAttribute(compilation, element, QStringLiteral("tristatemask"), QStringLiteral("0x0"));
    const bool pullUp = readWord(compilation.reading, element, QStringLiteral("pull"), QStringLiteral("up"),
                                 {QStringLiteral("up"), QStringLiteral("down")}, QStringLiteral("taken as down"))
        == QLatin1String("up");

    // Bits outside the port's pins are reported but do not stop the compilation. On port 0, 0x1FF
    // is stored as if it were 0xFF.
    const int pins = index == 2 ? Port2PinMask : 0xFF;
    if (tristate & ~pins)
        warn(compilation.reading, element,
             QStringLiteral("attribute 'tristatemask' of %1 is %2, but port %3 has pins 0 to %4: stored as %5")
                 .arg(tag(element), hexNumber(tristate))
                 .arg(index)
                 .arg(index == 2 ? 4 : 7)
                 .arg(hexNumber(tristate & pins)));
    // The key contains the port number, so settings of different ports do not count as replacing
    // one another.
    replaceSetting(compilation, QStringLiteral("port %1").arg(index), element,
                   QStringLiteral("the tristate pins and pull of port %1").arg(index));

    // This byte holds port 2's own pins as well as the pull bits of all three ports, so it is
    // touched whichever port is compiled.
    quint8 &pulls = block[PortInput + 2];
    if (index == 2) {
        // Port 2's pins are replaced while the pull bits of ports 0 and 1 are carried over. Its
        // own pull bit is dropped here and decided below.
        pulls = quint8((~tristate & Port2PinMask) | (pulls & (pullUpBit(0) | pullUpBit(1))));
    } else {
        // A set bit in the block means not tristate: a mask of 0x03 is stored as 0xFC.
        block[PortInput + index] = quint8(~tristate);
    }
    // The bit is written both ways, so a later "down" undoes an earlier "up".
    if (pullUp)
        pulls |= pullUpBit(index);
    else
        pulls &= quint8(~pullUpBit(index));
    return {};
}

// Either clears the wake-up pin or sets it. Setting writes the pin byte, clears the pin's bit in
// its port's wake-up mask and claims the pin.
Status compileWakeupPin(const XmlElement &element, HardwareCompilation &compilation)
{
    HardwareBlock &block = compilation.block;
    const QString key = QStringLiteral("wakeup_pin");
    // True here means enable="false", as the switch is on by default. The other attributes are not
    // read in that case.
    if (readSwitch(compilation.reading, element, QStringLiteral("enable"), true,
                   QStringLiteral("the wake-up pin is set"))) {
        // Only the pin byte is cleared: an earlier pin stays in the masks.
        const XmlElement earlier = compilation.settings.take(key);
        // Taking the entry out of the settings also forgets it, so a later wakeup_pin element is
        // not told that it replaces this one.
        if (!earlier.isNull())
            warn(compilation.reading, element,
                 QStringLiteral("%1 clears the wake-up pin set by the %2 on %3, but that pin stays in the wake-up mask")
                     .arg(tag(element), tag(earlier), lineOf(earlier)));
        block[WakeupPin] = Unset;
        return {};
    }
    const int port = decimalAttribute(compilation, element, QStringLiteral("port"), QStringLiteral("0"));
    const int pin = decimalAttribute(compilation, element, QStringLiteral("pin"), QStringLiteral("0"));
    // The state's words count in any letter case.
    const QString state = readAttribute(compilation.reading, element, QStringLiteral("state"), QStringLiteral("up"));
    // Any state other than "up" acts as down; the warning below only tells the user so.
    const bool wakeOnUp = state.compare(QLatin1String("up"), Qt::CaseInsensitive) == 0;
    if (!wakeOnUp && element.hasAttribute(QStringLiteral("state"))
        && state.compare(QLatin1String("down"), Qt::CaseInsensitive) != 0)
        warn(compilation.reading, element,
             QStringLiteral("attribute 'state' of %1 is '%2', not up or down (in any letter case): taken as down")
                 .arg(tag(element), state));
    // Port and pin are used below as an offset and as shift counts, so both must be in range
    // first.
    if (port < 0 || port >= PortCount || pin < 0 || pin >= PinsPerPort)
        return elementError(element, QStringLiteral("invalid wakeup pin: port %1 pin %2\n").arg(port).arg(pin),
                            QStringLiteral("attributes 'port' and 'pin' of %1 give port %2 pin %3, not a pin 0 to 7 "
                                           "of a port 0 to 2")
                                .arg(tag(element))
                                .arg(port)
                                .arg(pin));
    // Only the pin byte is replaced by a second element. The mask bits add up, as the text says.
    replaceSetting(compilation, key, element, QStringLiteral("the wake-up pin"),
                   QStringLiteral("the pins of both stay in the wake-up mask"));

    // Pin 3 of port 1 is stored as 11, with WakeOnUp added when the pin wakes on a high level.
    block[WakeupPin] = quint8(port * PinsPerPort + pin + (wakeOnUp ? WakeOnUp : 0));
    // A cleared bit marks the pin: for pin 3 the port's mask byte is combined with 0xF7.
    block[WakeupMask + port] &= quint8(~(1 << pin));
    return claim(compilation, pinBit(port, pin), WakeupPinOwner, element);
}

namespace {

// A pin attribute of pmux: its number when the text is one (given), with a
// warning for text that is not a number; an empty text says no pin.
int pmuxPin(HardwareCompilation &compilation, const XmlElement &element, const QString &name, const QString &output,
            bool *given)
{
    const QString text = readAttribute(compilation.reading, element, name);
    // The returned number means something only when *given is true, so callers must test that
    // first.
    const int pin = cNumber(text, given);
    if (!*given && !text.trimmed().isEmpty())
        warn(compilation.reading, element,
             QStringLiteral("attribute '%1' of %2 is '%3', not a number: the %4 output is off")
                 .arg(name, tag(element), text, output));
    return pin;
}

} // namespace

// Collects both outputs in one value, with the regulator pin in the low part and the clock pin
// shifted above it, and stores it inverted. The outputs are on different ports, 1 and 0, so equal
// pin numbers do not clash.
Status compilePmux(const XmlElement &element, HardwareCompilation &compilation)
{
    // A missing, empty or non-numeric pin leaves that output off. The two
    // range messages of the format end without a line end.
    int pmux = 0;
    // Shared by both pins: each pmuxPin call sets it anew, so the first result has to be used
    // before the second call.
    bool given = false;
    const int regulatorPin = pmuxPin(compilation, element, QStringLiteral("regulator_pin"), QStringLiteral("regulator"),
                                     &given);
    if (given) {
        if (regulatorPin < 0 || regulatorPin >= PinsPerPort)
            return elementError(element, QStringLiteral("regulator pin outside range 0-7 : %1").arg(regulatorPin),
                                QStringLiteral("attribute 'regulator_pin' of %1 is %2, not a pin 0 to 7 of port 1")
                                    .arg(tag(element))
                                    .arg(regulatorPin));
        // The enable bit is added because pin 0 is a valid choice and would otherwise look like no
        // pin.
        pmux = PmuxEnable + regulatorPin;
        if (Status claimed = claim(compilation, pinBit(1, regulatorPin), PmuxRegulatorOwner, element); !claimed)
            return claimed;
    }
    const int clockPin = pmuxPin(compilation, element, QStringLiteral("clock_pin"), QStringLiteral("clock"), &given);
    if (given) {
        if (clockPin < 0 || clockPin >= PinsPerPort)
            return elementError(element, QStringLiteral("clock pin outside range 0-7 : %1").arg(clockPin),
                                QStringLiteral("attribute 'clock_pin' of %1 is %2, not a pin 0 to 7 of port 0")
                                    .arg(tag(element))
                                    .arg(clockPin));
        pmux += (PmuxEnable + clockPin) << PmuxClockShift;
        if (Status claimed = claim(compilation, pinBit(0, clockPin), PmuxClockOwner, element); !claimed)
            return claimed;
    }
    // Reached only when both pins were valid and free, so a failed element does not replace the
    // earlier setting.
    replaceSetting(compilation, QStringLiteral("pmux"), element, QStringLiteral("the regulator and clock pins"),
                   QStringLiteral("the pins of both stay taken"));
    // With neither pin given, pmux is 0 and the byte becomes 0xFF, both outputs off.
    compilation.block[Pmux] = quint8(~pmux);
    return {};
}

// Writes a timer's control byte, then selects and claims the pin of each enabled channel. The
// control byte is assigned, so the last element wins, while pin selections from repeated elements
// add up.
Status compileTimer(const XmlElement &element, HardwareCompilation &compilation)
{
    HardwareBlock &block = compilation.block;
    const int index = decimalAttribute(compilation, element, QStringLiteral("index"), QStringLiteral("0"));
    const int channels = cAttribute(compilation, element, QStringLiteral("enabled_channels"), QStringLiteral("0x0"));
    const int divisor = cAttribute(compilation, element, QStringLiteral("divisor"), QStringLiteral("0x0"));
    const int modeValue = cAttribute(compilation, element, QStringLiteral("mode"), QStringLiteral("0x0"));
    // Only the two low bits count: mode 5 is stored as mode 1.
    const int mode = modeValue & 3;
    const int alternate = decimalAttribute(compilation, element, QStringLiteral("alternate"), QStringLiteral("1"));

    // Looked up after all attributes are read, so that they are tracked even when the element
    // turns out to have no effect.
    const TimerLayout *layout = timerLayout(index);
    if (!layout) {
        warn(compilation.reading, element,
             (element.hasAttribute(QStringLiteral("index"))
                  ? QStringLiteral("attribute 'index' of %1 is %2").arg(tag(element)).arg(index)
                  : QStringLiteral("%1 has no attribute 'index' (timer 0)").arg(tag(element)))
                 + QStringLiteral(", not timer 1, 3 or 4: the element has no effect"));
        return {};
    }
    // Everything except 1 selects the second location; values other than 2 are also warned about.
    const bool firstLocation = alternate == 1;
    if (alternate != 1 && alternate != 2)
        warn(compilation.reading, element,
             QStringLiteral("attribute 'alternate' of %1 is %2, not location 1 or 2: taken as location 2")
                 .arg(tag(element))
                 .arg(alternate));
    warnRange(compilation.reading, element, QStringLiteral("mode"), modeValue, 0, 3,
              QStringLiteral("stored as mode %1").arg(mode));
    // Timer 1 has two divisor bits, timers 3 and 4 have three. A divisor of 5 becomes 1 on timer 1
    // but stays 5 on the others.
    const int divisorBits = index == Timer1 ? 3 : 7;
    warnRange(compilation.reading, element, QStringLiteral("divisor"), divisor, 0, divisorBits,
              QStringLiteral("stored as divisor %1").arg(divisor & divisorBits));

    // The channel pins the timer has at its location.
    const int *pins = layout->pins.channelPins[firstLocation ? 0 : 1];
    // The pin list ends at NoPin or when it is full, so the count depends on both the timer and
    // its location.
    int channelCount = 0;
    while (channelCount < MaxTimerChannels && pins[channelCount] != NoPin)
        ++channelCount;
    // One bit per existing channel: three channels give 7. Higher bits in 'enabled_channels' are
    // warned about and then ignored by the loop below.
    const int known = (1 << channelCount) - 1;
    if (channels & ~known)
        warn(compilation.reading, element,
             QStringLiteral("attribute 'enabled_channels' of %1 is %2, but timer %3 has channels 0 to %4 at "
                            "location %5: only %6 counts")
                 .arg(tag(element), hexNumber(channels))
                 .arg(index)
                 .arg(channelCount - 1)
                 .arg(firstLocation ? 1 : 2)
                 .arg(hexNumber(channels & known)));
    replaceSetting(compilation, QStringLiteral("timer %1").arg(index), element,
                   QStringLiteral("the mode and divisor of timer %1").arg(index),
                   QStringLiteral("the channel pins of both stay taken"));

    if (index == Timer1) {
        // The divisor is masked before the shift so that extra bits cannot spill into the rest of
        // the byte.
        block[layout->controlOffset] = quint8(mode + ((divisor & 3) << Timer1DivisorShift));
        if (firstLocation && (channels & Timer1LowChannels))
            block[PortSelect + 2] |= Timer1Port2Select;
    } else {
        // The unsigned shift keeps a negative divisor well defined, and the cast to a byte drops
        // whatever lies above bit 7.
        block[layout->controlOffset] = quint8((quint32(divisor) << Timer34DivisorShift) + Timer34Configured + mode);
        block[PortSelect + 2] |= layout->pins.port2Select;
    }

    // Each enabled channel's pin is selected and claimed in channel order.
    for (int channel = 0; channel < channelCount; ++channel) {
        if (!(channels & (1 << channel)))
            continue;
        // A pin number covers all ports: 12 is port 1, pin 4, so bit 4 of that port's select byte
        // is set.
        const int pin = pins[channel];
        block[PortSelect + pin / PinsPerPort] |= quint8(1 << (pin % PinsPerPort));
        // A clash ends the element here, with the control byte and the earlier channels already
        // stored.
        if (Status claimed = claim(compilation, quint32(1) << pin, layout->owner, element); !claimed)
            return claimed;
    }
    // Merged in, because the USARTs and the other timers keep their location bits in the same
    // byte.
    if (!firstLocation)
        block[PeripheralLocation] |= layout->pins.locationBit;
    return {};
}

Status compileTimerTicks(const XmlElement &element, HardwareCompilation &compilation)
{
    const int speed = decimalAttribute(compilation, element, QStringLiteral("speed"), QStringLiteral("0"));
    warnRange(compilation.reading, element, QStringLiteral("speed"), speed, 0, 7,
              QStringLiteral("stored as speed %1").arg(speed & TimerTicksMask));
    replaceSetting(compilation, QStringLiteral("timer_ticks"), element, QStringLiteral("the tick speed"));
    // The whole byte is assigned. Masking first keeps an oversized speed from reaching bits above
    // its field.
    compilation.block[TimerTicks] = quint8((speed & TimerTicksMask) << TimerTicksShift);
    return {};
}
