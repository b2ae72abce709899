/*
 * Records pin owners bit by bit from a mask, and stops with an error at the first pin already
 * taken.
 */
#include "pins.h"

#include "xmldocument.h"
#include <QString>

// Indexed by PinOwner value, so the order must follow the enum.
const char *const peripheralNames[PinOwnerCount] = {
    "none",           "usart0",     "usart1",     "spimaster0",     "spimaster1",
    "adc",            "opamp",      "analog_comp", "timer1",        "timer3",
    "timer4",         "xosc",       "debug",      "obssel",         "pmux_regulator",
    "pmux_clock",     "usb_enable", "wakeup_pin",
};

Status claimPins(PinOwners &owners, quint32 mask, PinOwner owner, const XmlElement &element)
{
    for (int n = 0; n < int(owners.size()); ++n) {
        if (!(mask & (quint32(1) << n)))
            continue;
        // Lower pins of the same mask keep the new owner when this fails. Pin number 17 is
        // reported as port 2, pin 1.
        if (owners[n] != NoOwner)
            return errorAt(element,
                           QStringLiteral("Peripheral pins overlapping: PORT:%1 PINS:%2\n%3 and %4\n")
                               .arg(n / PinsPerPort)
                               .arg(n % PinsPerPort)
                               .arg(QLatin1String(peripheralNames[owners[n]]), QLatin1String(peripheralNames[owner]))
                               .toUtf8(),
                           Error::StandardError);
        owners[n] = owner;
    }
    return {};
}
