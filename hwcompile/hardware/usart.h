// The two USARTs: mode, framing, bit rate, endpoint and pin location.
#pragma once

#include "hardwareblock.h"

// A bit-rate setting of a USART: the rate is
// (256 + mantissa) * 2^exponent * 32 MHz / 2^28, rounded down.
struct BaudChoice {
    int mantissa = 0;
    int exponent = 0;
    int rate = 0; // 0 when no setting comes close enough to the request
};

// The setting whose rate is nearest to the requested one; ties go to the
// smaller exponent, then the smaller mantissa.
BaudChoice chooseBaud(int requested);

// The distance of the rate from the request as a percentage, in single
// precision and written as C's %g writes it: six significant digits, no
// trailing zeros, exponent notation only for very small or large values.
QString baudErrorPercent(int requested, int rate);

// The "usart" element. It reports the chosen bit rate and the pins it takes
// on standard output, and warns about a stop-bit count other than 1 or 2.
Status compileUsart(const XmlElement &element, HardwareCompilation &compilation);
