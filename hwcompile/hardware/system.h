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

void compileSleepOsc(const QDomElement &element, HardwareBlock &block);
void compileLockDebug(const QDomElement &element, HardwareBlock &block);
void compileUsb(const QDomElement &element, HardwareBlock &block);
void compileScript(const QDomElement &element, HardwareBlock &block);
void compileTxPower(const QDomElement &element, HardwareBlock &block);
void compileSleep(const QDomElement &element, HardwareBlock &block);
void compileStack(const QDomElement &element, HardwareBlock &block);
void compileSlowClock(const QDomElement &element, HardwareBlock &block);
void compileIoCapabilities(const QDomElement &element, HardwareBlock &block);
