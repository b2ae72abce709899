// Port pins and timers: tristate and pull settings, the wake-up pin, the
// regulator and clock outputs, timers 1, 3 and 4 and the tick speed.
#pragma once

#include "hardwareblock.h"

Status compilePort(const XmlElement &element, HardwareCompilation &compilation);
Status compileWakeupPin(const XmlElement &element, HardwareCompilation &compilation);
Status compilePmux(const XmlElement &element, HardwareCompilation &compilation);
Status compileTimer(const XmlElement &element, HardwareCompilation &compilation);
Status compileTimerTicks(const XmlElement &element, HardwareCompilation &compilation);
