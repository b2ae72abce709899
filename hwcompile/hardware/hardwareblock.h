// The hardware configuration block: 256 bytes that tell the module firmware
// how its ports, USARTs, timers, radio and power features are set up.
//
// Offsets 0 to 33 are the settings record, 34 to 254 are fill (0xFF) and 255
// holds the debug lock. Several fields use 0xFF for "nothing configured" and
// keep their pin masks inverted, so a configured pin shows as a 0 bit.
#pragma once

#include <QString>

#include <array>

class QDomDocument;
class QDomElement;
class QFile;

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

// The endpoints between which the block records links; the number is both
// the index into EndpointLinks and the value stored to point at it.
enum Endpoint {
    ApiEndpoint = 0,
    TestEndpoint = 1,
    ScriptEndpoint = 2,
    UsbEndpoint = 3,
    Uart0Endpoint = 4,
    Uart1Endpoint = 5,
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

// Compiles the children of the "hardware" root element in document order
// and writes the 256 bytes to the output. Errors end the run before anything
// is written.
void compileHardware(const QDomDocument &document, QFile &output);

// Attribute reading shared by the element handlers: the attribute's text
// when the element has it (possibly empty), else the default.
QString attribute(const QDomElement &element, const QString &name, const QString &defaultValue);
// The same, converted as a decimal or a C-style number; text that is not a
// number reads as 0.
int decimalAttribute(const QDomElement &element, const QString &name, const QString &defaultValue);
int cAttribute(const QDomElement &element, const QString &name, const QString &defaultValue);
// Whether the attribute (or its default) is exactly the word.
bool attributeIs(const QDomElement &element, const QString &name, const QString &defaultValue, const QString &word);

// Console of the element handlers: a report line on standard output, a
// warning on standard error, and the error that ends the run (standard
// error, exit status 1; a few messages of the format have no line end).
void report(const QString &line);
void warning(const QString &message);
enum class LineEnd { Yes, No };
[[noreturn]] void hardwareError(const QString &message, LineEnd lineEnd = LineEnd::Yes);
