// The hardware configuration block in words: system switches, radio and
// pairing settings, endpoint links, USARTs, timers and a pin map per port.
#pragma once

#include "hardwaredecode.h"

QStringList describeHardware(const HardwareConfig &config);
