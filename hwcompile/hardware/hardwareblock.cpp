#include "hardwareblock.h"

#include "numbers.h"

#include <QDomElement>

namespace {

// Initial settings record, offsets 0 to 33.
const quint8 initialSettings[SettingsEnd] = {
    0x7F,                   // SystemFlags: every feature at its default
    0xF5,                   // TxPower
    0x00, 0x42, 0x00, 0x00, // USART 0: control, frame, clock, baud mantissa
    0x00, 0x42, 0x00, 0x00, // USART 1
    0x00,                   // PeripheralLocation: all at their first location
    0x00, 0x00, 0x00,       // PortSelect: no pin given to a peripheral
    Unset, Unset, Unset, Unset, Unset, Unset, // EndpointLinks: none
    Unset,                  // WakeupPin: none
    Unset, Unset, Unset,    // WakeupMask: no wake-up pins
    0x03,                   // IoCapability: NoInputNoOutput, as a bare code
    Unset, Unset, Unset,    // PortInput: no tristate pins, all ports pull up
    Unset,                  // Pmux: no regulator or clock pin
    0x00, 0x00, 0x00,       // TimerControl
    0x00,                   // TimerTicks
    Unset,                  // PacketChannel: none
};

const char *const endpointNames[] = {"api", "test", "script", "usb", "uart0", "uart1"};

} // namespace

int endpointIndex(const QString &name)
{
    for (int i = 0; i < int(std::size(endpointNames)); ++i) {
        if (name.compare(QLatin1String(endpointNames[i]), Qt::CaseInsensitive) == 0)
            return i;
    }
    return NoEndpoint;
}

void linkEndpoint(HardwareBlock &block, int own, int other)
{
    block[EndpointLinks + own] = quint8(other);
    if (other != NoEndpoint)
        block[EndpointLinks + other] = quint8(own);
}

HardwareBlock initialHardwareBlock()
{
    HardwareBlock block;
    block.fill(Unset);
    std::copy(std::begin(initialSettings), std::end(initialSettings), block.begin());
    return block;
}

int decimalAttribute(const QDomElement &element, const QString &name, const QString &defaultValue)
{
    return decimalNumber(element.attribute(name, defaultValue));
}

int cAttribute(const QDomElement &element, const QString &name, const QString &defaultValue)
{
    return cNumber(element.attribute(name, defaultValue));
}

bool attributeIs(const QDomElement &element, const QString &name, const QString &defaultValue, const QString &word)
{
    return element.attribute(name, defaultValue) == word;
}

void report(HardwareCompilation &compilation, const QString &line)
{
    compilation.console.append({Error::StandardOutput, line.toUtf8() + '\n'});
}

void warning(HardwareCompilation &compilation, const QString &line)
{
    compilation.console.append({Error::StandardError, line.toUtf8() + '\n'});
}

Error elementError(const QDomElement &element, const QString &text)
{
    return errorAt(element, text.toUtf8(), Error::StandardError);
}
