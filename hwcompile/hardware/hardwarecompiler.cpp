#include "hardwarecompiler.h"

#include "ports.h"
#include "system.h"
#include "usart.h"

#include <QDomDocument>

namespace {

using ElementHandler = Status (*)(const QDomElement &, HardwareCompilation &);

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

Status compileHardware(const QDomDocument &document, HardwareCompilation &compilation)
{
    const QDomNodeList children = document.documentElement().childNodes();
    for (int i = 0; i < children.size(); ++i) {
        const QDomElement element = children.at(i).toElement();
        const QString tag = element.tagName();
        for (const auto &known : elementHandlers) {
            if (tag == QLatin1String(known.tag)) {
                if (Status handled = known.handler(element, compilation); !handled)
                    return handled;
                break;
            }
        }
    }
    return {};
}
