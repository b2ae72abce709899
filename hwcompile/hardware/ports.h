// Port pins and timers: tristate and pull settings, the wake-up pin, the
// regulator and clock outputs, timers 1, 3 and 4 and the tick speed.
#pragma once

#include "hardwareblock.h"

void compilePort(const QDomElement &element, HardwareBlock &block);
void compileWakeupPin(const QDomElement &element, HardwareBlock &block);
void compilePmux(const QDomElement &element, HardwareBlock &block);
void compileTimer(const QDomElement &element, HardwareBlock &block);
void compileTimerTicks(const QDomElement &element, HardwareBlock &block);
