// System, power and radio settings: the sleep oscillator, the debug lock,
// USB, the script endpoint, transmit power, sleep, the stack, the slow clock
// and the pairing capabilities.
#pragma once

#include "hardwareblock.h"

// The pairing IO capability (0 DisplayOnly, 1 DisplayYesNo, 2 KeyboardOnly,
// 3 NoInputNoOutput, 4 KeyboardDisplay) from the words of an
// "io_capabilities" element: the input's first letter (y for a yes/no
// button, k for a keyboard) and the output's second letter (u for a
// numeric display).
int ioCapabilityCode(const QString &input, const QString &output);

// The handlers of the elements; only a pin overlap fails them.
Status compileSleepOsc(const XmlElement &element, HardwareCompilation &compilation);
Status compileLockDebug(const XmlElement &element, HardwareCompilation &compilation);
Status compileUsb(const XmlElement &element, HardwareCompilation &compilation);
Status compileScript(const XmlElement &element, HardwareCompilation &compilation);
Status compileTxPower(const XmlElement &element, HardwareCompilation &compilation);
Status compileSleep(const XmlElement &element, HardwareCompilation &compilation);
Status compileStack(const XmlElement &element, HardwareCompilation &compilation);
Status compileSlowClock(const XmlElement &element, HardwareCompilation &compilation);
Status compileIoCapabilities(const XmlElement &element, HardwareCompilation &compilation);
