// The hardware configuration block: 256 bytes that tell the module firmware
// how its ports, USARTs, timers, radio and power features are set up.
//
// Offsets 0 to 33 are the settings record, 34 to 254 are fill (0xFF) and 255
// holds the debug lock. Several fields use 0xFF for "nothing configured" and
// keep their pin masks inverted, so a configured pin shows as a 0 bit.
#pragma once

#include "error.h"
#include "pins.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

class QDomElement;

using HardwareBlock = std::array<quint8, 256>;

enum HardwareOffset {
    SystemFlags = 0,
    TxPower = 1,
    UsartRecords = 2,        // two records, one per channel, see usart.cpp
    UsartRecordSize = 4,
    PeripheralLocation = 10, // one bit per peripheral at its second location
    PortSelect = 11,         // ports 0 to 2: bit n set = pin n given to a peripheral
    EndpointLinks = 14,      // endpoints 0 to 5: the endpoint each one is linked to
    WakeupPin = 20,
    WakeupMask = 21,         // ports 0 to 2, inverted
    IoCapability = 24,
    PortInput = 25,          // ports 0 to 2: tristate masks, inverted, and pull directions
    Pmux = 28,
    TimerControl = 29,       // timers 1, 3 and 4
    TimerTicks = 32,
    PacketChannel = 33,
    SettingsEnd = 34,
    LockBits = 255
};

// "Nothing configured" in the single-byte fields, and "no endpoint".
const quint8 Unset = 0xFF;

// The endpoints between which the block records links. An endpoint's number
// is its place in the list of names (api, test, script, usb, uart0, uart1):
// both the index into EndpointLinks and the value stored to point at it.
// The handlers name those they link by themselves; uart1 is uart0 + 1.
enum Endpoint {
    ApiEndpoint = 0,
    ScriptEndpoint = 2,
    UsbEndpoint = 3,
    Uart0Endpoint = 4,
    NoEndpoint = Unset
};

// The endpoint of that name in any letter case, or NoEndpoint.
int endpointIndex(const QString &name);

// Records a link in both directions. The element's own end is always
// written, also when it points at NoEndpoint; a later link overwrites an
// earlier one.
void linkEndpoint(HardwareBlock &block, int own, int other);

// The block as it is before any element is compiled.
HardwareBlock initialHardwareBlock();

// A line a compilation has to say, with the stream it belongs on.
struct ConsoleLine {
    Error::Stream stream;
    QByteArray text; // line end included
};

// Everything one compilation of a hardware description works on. A fresh
// one holds the initial block and no owned pins, so that a description can
// be compiled any number of times in one process. The handlers print
// nothing: they collect their report lines and warnings here, in order, and
// the program prints them when the compilation ends, before its error if it
// has one.
struct HardwareCompilation {
    HardwareBlock block = initialHardwareBlock();
    PinOwners pinOwners = {};
    QList<ConsoleLine> console;
};

// Attribute reading shared by the element handlers: the attribute's text
// (QDomElement::attribute: the text when the element has the attribute,
// possibly empty, else the default) converted as a decimal or a C-style
// number; text that is not a number reads as 0.
int decimalAttribute(const QDomElement &element, const QString &name, const QString &defaultValue);
int cAttribute(const QDomElement &element, const QString &name, const QString &defaultValue);
// Whether the attribute (or its default) is exactly the word.
bool attributeIs(const QDomElement &element, const QString &name, const QString &defaultValue, const QString &word);

// A report line for standard output and a warning for standard error; the
// line end is added.
void report(HardwareCompilation &compilation, const QString &line);
void warning(HardwareCompilation &compilation, const QString &line);

// The error of a handler about its element, on standard error. The text is
// printed as it stands: most messages of the format end with a line end, a
// few do not.
Error elementError(const QDomElement &element, const QString &text);
