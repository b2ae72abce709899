#include "hardwareblock.h"

#include "console.h"
#include "numbers.h"
#include "ports.h"
#include "system.h"
#include "usart.h"

#include <QDomDocument>
#include <QFile>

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

using ElementHandler = void (*)(const QDomElement &, HardwareBlock &);

const struct {
    const char *tag;
    ElementHandler handler;
} elementHandlers[] = {
    {"sleeposc", compileSleepOsc},
    {"lock_debug", compileLockDebug},
    {"pmux", compilePmux},
    {"usb", compileUsb},
    {"script", compileScript},
    {"txpower", compileTxPower},
    {"sleep", compileSleep},
    {"stack", compileStack},
    {"slow_clock", compileSlowClock},
    {"io_capabilities", compileIoCapabilities},
    {"wakeup_pin", compileWakeupPin},
    {"timer_ticks", compileTimerTicks},
    {"timer", compileTimer},
    {"port", compilePort},
    {"usart", compileUsart},
};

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

void compileHardware(const QDomDocument &document, QFile &output)
{
    HardwareBlock block = initialHardwareBlock();

    // Only the root's direct children count; comments, text and unknown
    // elements are passed over.
    const QDomNodeList children = document.documentElement().childNodes();
    for (int i = 0; i < children.size(); ++i) {
        const QDomElement element = children.at(i).toElement();
        const QString tag = element.tagName();
        for (const auto &known : elementHandlers) {
            if (tag == QLatin1String(known.tag)) {
                known.handler(element, block);
                break;
            }
        }
    }

    writeBlock(output, QByteArray(reinterpret_cast<const char *>(block.data()), int(block.size())));
}

QString attribute(const QDomElement &element, const QString &name, const QString &defaultValue)
{
    return element.attribute(name, defaultValue);
}

int decimalAttribute(const QDomElement &element, const QString &name, const QString &defaultValue)
{
    return decimalNumber(attribute(element, name, defaultValue));
}

int cAttribute(const QDomElement &element, const QString &name, const QString &defaultValue)
{
    return cNumber(attribute(element, name, defaultValue));
}

bool attributeIs(const QDomElement &element, const QString &name, const QString &defaultValue, const QString &word)
{
    return attribute(element, name, defaultValue) == word;
}

void report(const QString &line)
{
    print(stdout, line.toUtf8() + '\n');
}

void warning(const QString &message)
{
    print(stderr, message.toUtf8() + '\n');
}

void hardwareError(const QString &message, LineEnd lineEnd)
{
    stop(message.toUtf8() + (lineEnd == LineEnd::Yes ? "\n" : ""));
}
