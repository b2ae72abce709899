// Pin ownership: no pin of the module's ports may be given to two
// peripherals. A pin is numbered port * 8 + pin; a pin mask has bit n set
// for pin number n.
#pragma once

#include <QtGlobal>

#include <array>

enum PinOwner {
    NoOwner,
    Usart0Owner,
    Usart1Owner,
    SpiMaster0Owner,
    SpiMaster1Owner,
    AdcOwner,
    OpampOwner,
    AnalogCompOwner,
    Timer1Owner,
    Timer3Owner,
    Timer4Owner,
    XoscOwner,
    DebugOwner,
    ObsselOwner,
    PmuxRegulatorOwner,
    PmuxClockOwner,
    UsbEnableOwner,
    WakeupPinOwner,
    PinOwnerCount
};

// The name printed for each owner.
extern const char *const peripheralNames[PinOwnerCount];

// The owner of every pin number, NoOwner while free. The table lives as long
// as the process; entries are only ever set.
extern std::array<PinOwner, 32> pinOwners;

// The mask of one pin.
inline quint32 pinBit(int port, int pin)
{
    return quint32(1) << (port * 8 + pin);
}

// Gives the pins of the mask to the owner. A pin that already has an owner,
// this one included, ends the run with a report naming the lowest such pin
// and both owners.
void claimPins(quint32 mask, PinOwner owner);
