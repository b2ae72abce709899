#include "ports.h"

#include "numbers.h"
#include "pins.h"

#include <QDomElement>

namespace {

const int portCount = 3;
const int pinsPerPort = 8;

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

// A timer's channel pins (port * 8 + pin) at locations 1 and 2, its
// PortSelect bits of port 2 and its PeripheralLocation bit.
struct TimerLayout {
    int index;
    int controlOffset;
    PinOwner owner;
    int channelPins[2][6];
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

void compilePort(const QDomElement &element, HardwareBlock &block)
{
    const int index = decimalAttribute(element, "index", "0");
    if (index < 0 || index >= portCount)
        hardwareError(QStringLiteral("invalid port index:%1").arg(index));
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
}

void compileWakeupPin(const QDomElement &element, HardwareBlock &block)
{
    if (attributeIs(element, "enable", "true", "false")) {
        block[WakeupPin] = Unset;
        return;
    }
    const int port = decimalAttribute(element, "port", "0");
    const int pin = decimalAttribute(element, "pin", "0");
    const bool wakeOnUp = attribute(element, "state", "up").compare(QLatin1String("up"), Qt::CaseInsensitive) == 0;
    if (port < 0 || port >= portCount || pin < 0 || pin >= pinsPerPort)
        hardwareError(QStringLiteral("invalid wakeup pin: port %1 pin %2").arg(port).arg(pin));

    block[WakeupPin] = quint8(port * pinsPerPort + pin + (wakeOnUp ? wakeOnUpBit : 0));
    block[WakeupMask + port] &= quint8(~(1 << pin));
    claimPins(pinBit(port, pin), WakeupPinOwner);
}

void compilePmux(const QDomElement &element, HardwareBlock &block)
{
    // A missing, empty or non-numeric pin leaves that output off.
    int pmux = 0;
    bool given = false;
    const int regulatorPin = cNumber(attribute(element, "regulator_pin", QString()), &given);
    if (given) {
        if (regulatorPin < 0 || regulatorPin >= pinsPerPort)
            hardwareError(QStringLiteral("regulator pin outside range 0-7 : %1").arg(regulatorPin), LineEnd::No);
        pmux = pmuxPinEnable + regulatorPin;
        claimPins(pinBit(1, regulatorPin), PmuxRegulatorOwner);
    }
    const int clockPin = cNumber(attribute(element, "clock_pin", QString()), &given);
    if (given) {
        if (clockPin < 0 || clockPin >= pinsPerPort)
            hardwareError(QStringLiteral("clock pin outside range 0-7 : %1").arg(clockPin), LineEnd::No);
        pmux += (pmuxPinEnable + clockPin) << pmuxClockShift;
        claimPins(pinBit(0, clockPin), PmuxClockOwner);
    }
    block[Pmux] = quint8(~pmux);
}

void compileTimer(const QDomElement &element, HardwareBlock &block)
{
    const int index = decimalAttribute(element, "index", "0");
    const int channels = cAttribute(element, "enabled_channels", "0x0");
    const int divisor = cAttribute(element, "divisor", "0x0");
    const int mode = cAttribute(element, "mode", "0x0") & 3;
    const int alternate = decimalAttribute(element, "alternate", "1");

    const TimerLayout *layout = timerLayout(index);
    if (!layout)
        return;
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
    for (int channel = 0; channel < 6 && pins[channel] != pinNone; ++channel) {
        if (!(channels & (1 << channel)))
            continue;
        const int pin = pins[channel];
        block[PortSelect + pin / pinsPerPort] |= quint8(1 << (pin % pinsPerPort));
        claimPins(quint32(1) << pin, layout->owner);
    }
    if (!firstLocation)
        block[PeripheralLocation] |= layout->locationBit;
}

void compileTimerTicks(const QDomElement &element, HardwareBlock &block)
{
    // The tick speed sits in bits 3 to 5.
    block[TimerTicks] = quint8((decimalAttribute(element, "speed", "0") & 7) << 3);
}
