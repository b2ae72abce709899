// Pin ownership: no pin of the module's ports may be given to two
// peripherals. A pin is numbered port * 8 + pin; a pin mask has bit n set
// for pin number n.
#pragma once

#include "error.h"
#include "hardwarelayout.h"

#include <QtGlobal>

#include <array>

class XmlElement;

// The owner numbers of the format, each with the name printed for it in
// peripheralNames. Owners 5 to 7, 12 and 13 (adc, opamp, analog_comp,
// debug, obssel) are peripherals to which no element of the description
// hands pins; only their names remain.
enum PinOwner {
    NoOwner = 0,
    Usart0Owner = 1,
    Usart1Owner = 2,
    SpiMaster0Owner = 3,
    SpiMaster1Owner = 4,
    Timer1Owner = 8,
    Timer3Owner = 9,
    Timer4Owner = 10,
    XoscOwner = 11,
    PmuxRegulatorOwner = 14,
    PmuxClockOwner = 15,
    UsbEnableOwner = 16,
    WakeupPinOwner = 17,
    PinOwnerCount = 18
};

extern const char *const peripheralNames[PinOwnerCount];

// The owner of every pin number of a mask, NoOwner while free. Each
// compilation has its own table, all free at the start.
using PinOwners = std::array<PinOwner, 32>;

// The mask of one pin.
inline quint32 pinBit(int port, int pin)
{
    return quint32(1) << (port * PinsPerPort + pin);
}

// Gives the pins of the mask to the owner. A pin that already has an owner,
// this one included, is an error about the element that asks for it: the
// overlap report names the lowest such pin and both owners.
Status claimPins(PinOwners &owners, quint32 mask, PinOwner owner, const XmlElement &element);
