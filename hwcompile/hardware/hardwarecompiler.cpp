/*
 * Walks the root's children in document order and passes each element to the handler its tag name
 * selects from a table. All handlers write to the same compilation, so a later element meets the
 * links, pins and settings left by earlier ones.
 */
#include "hardwarecompiler.h"

#include "ports.h"
#include "system.h"
#include "usart.h"

#include "reading.h"

#include "xmldocument.h"

#include <algorithm>

namespace {

using ElementHandler = Status (*)(const XmlElement &, HardwareCompilation &);

// Tag names are compared exactly, including letter case. The table also supplies the list of names
// in the unknown-element warning, so a new row is enough for both.
const struct {
    const char *tag;
    ElementHandler handler;
} elementHandlers[] = {
    {"usart", compileUsart},
    {"port", compilePort},
    {"wakeup_pin", compileWakeupPin},
    {"pmux", compilePmux},
    {"timer", compileTimer},
    {"timer_ticks", compileTimerTicks},
    {"sleeposc", compileSleepOsc},
    {"lock_debug", compileLockDebug},
    {"usb", compileUsb},
    {"script", compileScript},
    {"txpower", compileTxPower},
    {"sleep", compileSleep},
    {"stack", compileStack},
    {"slow_clock", compileSlowClock},
    {"io_capabilities", compileIoCapabilities},
};

} // namespace

Status compileHardware(const XmlDocument &document, HardwareCompilation &compilation)
{
    DocumentReading &reading = compilation.reading;
    const XmlElement root = document.documentElement();
    markRead(reading, root);
    for (XmlNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement())
            continue; // comments pass silently; text is reported as not read
        const XmlElement element = node.toElement();
        const QString tag = element.tagName();
        const auto known = std::find_if(std::begin(elementHandlers), std::end(elementHandlers),
                                        [&tag](const auto &handler) { return tag == QLatin1String(handler.tag); });
        if (known == std::end(elementHandlers)) {
            QStringList names;
            for (const auto &handler : elementHandlers)
                names.append(QLatin1String(handler.tag));
            warn(reading, element,
                 QStringLiteral("element %1 is not one of the hardware elements (%2): skipped")
                     .arg(::tag(element), names.join(QStringLiteral(", "))));
            markSkipped(reading, element);
            continue;
        }
        markRead(reading, element);
        // A handler's error ends the walk at once, leaving later elements unvisited.
        if (Status handled = known->handler(element, compilation); !handled)
            return handled;
    }
    // Runs only after a complete walk; after an early return, elements never reached would count
    // as unread.
    warnUnread(reading, root);
    return {};
}
