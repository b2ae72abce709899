// The hardware configuration block in words: system switches, radio and
// pairing settings, endpoint links, USARTs, timers and a pin map per port;
// and the same as a JSON object.
#pragma once

#include "hardwaredecode.h"

#include <QJsonObject>

QStringList describeHardware(const HardwareConfig &config);

// Every field of the block and the pin map: numbers as numbers, the bytes
// of a USART record as hex, pins as port and pin.
QJsonObject hardwareJson(const HardwareConfig &config);
