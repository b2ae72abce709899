#include "pins.h"

#include "hardwareblock.h"

const char *const peripheralNames[PinOwnerCount] = {
    "none",           "usart0",     "usart1",     "spimaster0",     "spimaster1",
    "adc",            "opamp",      "analog_comp", "timer1",        "timer3",
    "timer4",         "xosc",       "debug",      "obssel",         "pmux_regulator",
    "pmux_clock",     "usb_enable", "wakeup_pin",
};

std::array<PinOwner, 32> pinOwners = {};

void claimPins(quint32 mask, PinOwner owner)
{
    for (int n = 0; n < int(pinOwners.size()); ++n) {
        if (!(mask & (quint32(1) << n)))
            continue;
        if (pinOwners[n] != NoOwner)
            hardwareError(QStringLiteral("Peripheral pins overlapping: PORT:%1 PINS:%2\n%3 and %4")
                              .arg(n / 8)
                              .arg(n % 8)
                              .arg(QLatin1String(peripheralNames[pinOwners[n]]),
                                   QLatin1String(peripheralNames[owner])));
        pinOwners[n] = owner;
    }
}
