#include "ports.h"

#include "numbers.h"

#include <QDomElement>

namespace {

// PortInput of port 2 holds only five pins; its top bits carry the pull
// direction of each port (set = pull up).
const quint8 port2PinMask = 0x1F;
quint8 pullUpBit(int port)
{
    return quint8(0x20 << port);
}

// The wake-up pin byte: bits 0-2 pin, bits 3-4 port, bit 7 wakes on "up".
const quint8 wakeOnUpBit = 0x80;

// Pmux, before it is inverted: a regulator pin on port 1 in the low nibble,
// a clock pin on port 0 in the high nibble, each with its enable bit.
const int pmuxPinEnable = 0x08;
const int pmuxClockShift = 4;

enum TimerIndex { Timer1 = 1, Timer3 = 3, Timer4 = 4 };

// TimerControl of timers 3 and 4: bits 0-1 mode, bit 4 set, bits 5-7 divisor.
const int timer34Enable = 0x10;
const int timer34DivisorShift = 5;
// TimerControl of timer 1: bits 0-1 mode, bits 2-3 divisor.
const int timer1DivisorShift = 2;

// Bit 3 of PortSelect of port 2 is set when timer 1 drives any of its
// channels 0 to 3 at location 1.
const int timer1LowChannels = 0x0F;
const quint8 timer1Port2Select = 0x08;

const int pinNone = -1;
const int maxTimerChannels = 6;

// A timer's channel pins (port * 8 + pin) at locations 1 and 2, ending at
// pinNone when the timer has fewer channels, its PortSelect bits of port 2
// and its PeripheralLocation bit.
struct TimerLayout {
    int index;
    int controlOffset;
    PinOwner owner;
    int channelPins[2][maxTimerChannels];
    quint8 port2Select;
    quint8 locationBit;
};

const TimerLayout timerLayouts[] = {
    // Timer 1 at location 1 has a sixth channel bit for port 0 pin 7.
    {Timer1, TimerControl + 0, Timer1Owner, {{2, 3, 4, 5, 6, 7}, {10, 9, 8, 7, 6, pinNone}}, 0x00, 0x40},
    {Timer3, TimerControl + 1, Timer3Owner, {{11, 12, pinNone}, {14, 15, pinNone}}, 0x20, 0x20},
    {Timer4, TimerControl + 2, Timer4Owner, {{8, 9, pinNone}, {16, 19, pinNone}}, 0x60, 0x10},
};

const TimerLayout *timerLayout(int index)
{
    for (const TimerLayout &layout : timerLayouts) {
        if (layout.index == index)
            return &layout;
    }
    return nullptr;
}

} // namespace

Status compilePort(const QDomElement &element, HardwareCompilation &compilation)
{
    HardwareBlock &block = compilation.block;
    const int index = decimalAttribute(element, "index", "0");
    if (index < 0 || index >= PortCount)
        return elementError(element, QStringLiteral("invalid port index:%1\n").arg(index));
    const int tristate = cAttribute(element, "tristatemask", "0x0");
    const bool pullUp = attributeIs(element, "pull", "up", "up");

    quint8 &pulls = block[PortInput + 2];
    if (index == 2) {
        pulls = quint8((~tristate & port2PinMask) | (pulls & (pullUpBit(0) | pullUpBit(1))));
    } else {
        block[PortInput + index] = quint8(~tristate);
    }
    if (pullUp)
        pulls |= pullUpBit(index);
    else
        pulls &= quint8(~pullUpBit(index));
    return {};
}

Status compileWakeupPin(const QDomElement &element, HardwareCompilation &compilation)
{
    HardwareBlock &block = compilation.block;
    if (attributeIs(element, "enable", "true", "false")) {
        block[WakeupPin] = Unset;
        return {};
    }
    const int port = decimalAttribute(element, "port", "0");
    const int pin = decimalAttribute(element, "pin", "0");
    const bool wakeOnUp = element.attribute("state", "up").compare(QLatin1String("up"), Qt::CaseInsensitive) == 0;
    if (port < 0 || port >= PortCount || pin < 0 || pin >= PinsPerPort)
        return elementError(element, QStringLiteral("invalid wakeup pin: port %1 pin %2\n").arg(port).arg(pin));

    block[WakeupPin] = quint8(port * PinsPerPort + pin + (wakeOnUp ? wakeOnUpBit : 0));
    block[WakeupMask + port] &= quint8(~(1 << pin));
    return claimPins(compilation.pinOwners, pinBit(port, pin), WakeupPinOwner, element);
}

Status compilePmux(const QDomElement &element, HardwareCompilation &compilation)
{
    // A missing, empty or non-numeric pin leaves that output off. The two
    // range messages of the format end without a line end.
    int pmux = 0;
    bool given = false;
    const int regulatorPin = cNumber(element.attribute("regulator_pin"), &given);
    if (given) {
        if (regulatorPin < 0 || regulatorPin >= PinsPerPort)
            return elementError(element, QStringLiteral("regulator pin outside range 0-7 : %1").arg(regulatorPin));
        pmux = pmuxPinEnable + regulatorPin;
        if (Status claimed = claimPins(compilation.pinOwners, pinBit(1, regulatorPin), PmuxRegulatorOwner, element);
            !claimed)
            return claimed;
    }
    const int clockPin = cNumber(element.attribute("clock_pin"), &given);
    if (given) {
        if (clockPin < 0 || clockPin >= PinsPerPort)
            return elementError(element, QStringLiteral("clock pin outside range 0-7 : %1").arg(clockPin));
        pmux += (pmuxPinEnable + clockPin) << pmuxClockShift;
        if (Status claimed = claimPins(compilation.pinOwners, pinBit(0, clockPin), PmuxClockOwner, element); !claimed)
            return claimed;
    }
    compilation.block[Pmux] = quint8(~pmux);
    return {};
}

Status compileTimer(const QDomElement &element, HardwareCompilation &compilation)
{
    HardwareBlock &block = compilation.block;
    const int index = decimalAttribute(element, "index", "0");
    const int channels = cAttribute(element, "enabled_channels", "0x0");
    const int divisor = cAttribute(element, "divisor", "0x0");
    const int mode = cAttribute(element, "mode", "0x0") & 3;
    const int alternate = decimalAttribute(element, "alternate", "1");

    const TimerLayout *layout = timerLayout(index);
    if (!layout)
        return {};
    const bool firstLocation = alternate == 1;

    if (index == Timer1) {
        block[layout->controlOffset] = quint8(mode + ((divisor & 3) << timer1DivisorShift));
        if (firstLocation && (channels & timer1LowChannels))
            block[PortSelect + 2] |= timer1Port2Select;
    } else {
        block[layout->controlOffset] = quint8((quint32(divisor) << timer34DivisorShift) + timer34Enable + mode);
        block[PortSelect + 2] |= layout->port2Select;
    }

    // Each enabled channel's pin is selected and claimed in channel order.
    const int *pins = layout->channelPins[firstLocation ? 0 : 1];
    for (int channel = 0; channel < maxTimerChannels && pins[channel] != pinNone; ++channel) {
        if (!(channels & (1 << channel)))
            continue;
        const int pin = pins[channel];
        block[PortSelect + pin / PinsPerPort] |= quint8(1 << (pin % PinsPerPort));
        if (Status claimed = claimPins(compilation.pinOwners, quint32(1) << pin, layout->owner, element); !claimed)
            return claimed;
    }
    if (!firstLocation)
        block[PeripheralLocation] |= layout->locationBit;
    return {};
}

Status compileTimerTicks(const QDomElement &element, HardwareCompilation &compilation)
{
    // The tick speed sits in bits 3 to 5.
    compilation.block[TimerTicks] = quint8((decimalAttribute(element, "speed", "0") & 7) << 3);
    return {};
}
