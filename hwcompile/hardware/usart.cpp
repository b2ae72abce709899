#include "usart.h"

#include <QDomElement>

#include <cstdio>
#include <cstdlib>

namespace {

// The four bytes of a channel's record, after UsartRecords + 4 * channel.
enum UsartField { Control = 0, Frame = 1, Clock = 2, BaudMantissa = 3 };

enum ControlBit {
    UartModeBit = 0x80,  // UART or packet UART rather than SPI
    EnabledBit = 0x40,   // set in every mode
    SpiSlaveBit = 0x20
};

enum FrameBit {
    FlowControlBit = 0x40,
    TwoStopBitsBit = 0x04,
    StopHighBit = 0x02,
    StartHighBit = 0x01
};

enum ClockBit {
    PolarityPositiveBit = 0x80,
    PhaseBit = 0x40,
    MsbFirstBit = 0x20
};

const qint64 clockHz = 32000000;
const int rateShift = 28;
const int maxBaudExponent = 16;
// The search only takes candidates that come closer than this; a request
// that none comes close to (13,992,187 or more) cannot be served.
const qint64 searchStartError = 10000000;

const int firstLocation = 1;
const int secondLocation = 2;

// The pins of each USART owner (usart0, usart1, spimaster0, spimaster1) at
// locations 1 and 2. An SPI master does not use the fourth pin.
const quint32 portLocations[][2] = {
    {0x3C, 0x3C00}, // usart0: port 0 pins 2-5, port 1 pins 2-5
    {0x3C, 0xF000}, // usart1: port 0 pins 2-5, port 1 pins 4-7
    {0x2C, 0x3800}, // spimaster0: port 0 pins 2, 3, 5, port 1 pins 3-5
    {0x38, 0xE000}, // spimaster1: port 0 pins 3-5, port 1 pins 5-7
};

qint64 baudRate(int mantissa, int exponent)
{
    return (qint64(256 + mantissa) << exponent) * clockHz >> rateShift;
}

} // namespace

QString baudErrorPercent(int requested, int rate)
{
    const float percent = float(std::abs(double(requested - rate) / requested * 100.0));
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(percent));
    return QString::fromLatin1(text);
}

BaudChoice chooseBaud(int requested)
{
    BaudChoice best;
    qint64 bestError = searchStartError;
    for (int exponent = 0; exponent <= maxBaudExponent; ++exponent) {
        for (int mantissa = 0; mantissa <= 255; ++mantissa) {
            const qint64 rate = baudRate(mantissa, exponent);
            const qint64 error = qAbs(rate - requested);
            if (error < bestError) {
                bestError = error;
                best = {mantissa, exponent, int(rate)};
            }
        }
    }
    return best;
}

Status compileUsart(const QDomElement &element, HardwareCompilation &compilation)
{
    HardwareBlock &block = compilation.block;
    const int channel = decimalAttribute(element, "channel", "0");
    if (channel != 0 && channel != 1)
        return elementError(element, QStringLiteral("invalid usart channel:%1\n").arg(channel));
    const int record = UsartRecords + UsartRecordSize * channel;

    const int endpoint = endpointIndex(element.attribute("endpoint", "none"));
    linkEndpoint(block, Uart0Endpoint + channel, endpoint);

    const int baud = decimalAttribute(element, "baud", "57600");
    const int alternate = decimalAttribute(element, "alternate", "1");
    const BaudChoice choice = chooseBaud(baud);
    if (baud <= 0 || choice.rate == 0)
        return elementError(element, QStringLiteral("invalid usart baud rate:%1\n").arg(baud));
    if (alternate != firstLocation && alternate != secondLocation)
        return elementError(element, QStringLiteral("invalid usart alternate:%1\n").arg(alternate));

    report(compilation, QStringLiteral("baudm:%1 baude:%2 rate:%3").arg(choice.mantissa).arg(choice.exponent).arg(choice.rate));
    report(compilation, QStringLiteral("UART channel:%1").arg(channel));
    report(compilation, QStringLiteral(" baudrate   :%1").arg(baud));
    report(compilation, QStringLiteral(" actual     :%1").arg(choice.rate));
    report(compilation, QStringLiteral(" error%     :%1").arg(baudErrorPercent(baud, choice.rate)));
    report(compilation, QStringLiteral(" alternate f:%1").arg(alternate));

    block[record + Clock] = quint8(choice.exponent);
    block[record + BaudMantissa] = quint8(choice.mantissa);

    const QString mode = element.attribute("mode", "uart");
    const bool polarityPositive = attributeIs(element, "polarity", "negative", "positive");
    const bool phase = cAttribute(element, "phase", "1") != 0;
    const bool msbFirst = attributeIs(element, "endianness", "lsb", "msb");
    const bool spiMaster = mode == QLatin1String("spi_master");
    if (mode == QLatin1String("uart")) {
        block[record + Control] = UartModeBit;
    } else if (spiMaster || mode == QLatin1String("spi_slave")) {
        block[record + Control] = spiMaster ? 0 : SpiSlaveBit;
        if (polarityPositive)
            block[record + Clock] |= PolarityPositiveBit;
        if (phase)
            block[record + Clock] |= PhaseBit;
        if (msbFirst)
            block[record + Clock] |= MsbFirstBit;
    } else if (mode == QLatin1String("packet")) {
        // The firmware speaks its packet protocol only to the API.
        if (block[EndpointLinks + Uart0Endpoint + channel] != ApiEndpoint)
            return elementError(element, QStringLiteral("Usart packet channel type is only supported for api\n"));
        block[record + Control] = UartModeBit;
        block[PacketChannel] = quint8(channel);
    } else {
        return elementError(element, QStringLiteral("unknown usart mode:%1\n").arg(mode));
    }

    const bool flowControl = attributeIs(element, "flow", "true", "true");
    const bool stopHigh = attributeIs(element, "stop", "high", "high");
    const bool startHigh = attributeIs(element, "start", "low", "high");
    const int stopBits = cAttribute(element, "stopbits", "1");
    if (stopHigh == startHigh)
        return elementError(element, QStringLiteral("UART start and stop bits must be different\n"));
    if (stopBits != 1 && stopBits != 2)
        warning(compilation, QStringLiteral("UART stopbits must be 1 or 2"));
    block[record + Frame] = quint8((flowControl ? FlowControlBit : 0) | (startHigh ? StartHighBit : 0)
                                   | (stopHigh ? StopHighBit : 0) | (stopBits == 2 ? TwoStopBitsBit : 0));
    block[record + Control] |= EnabledBit;

    if (alternate == secondLocation)
        block[PeripheralLocation] |= quint8(1 << channel);
    const PinOwner owner = PinOwner((spiMaster ? SpiMaster0Owner : Usart0Owner) + channel);
    const quint32 pins = portLocations[owner - Usart0Owner][alternate - firstLocation];
    report(compilation, QStringLiteral("ports:%1").arg(pins));
    for (int port = 0; port < PortCount; ++port)
        block[PortSelect + port] |= quint8(pins >> (PinsPerPort * port));
    return claimPins(compilation.pinOwners, pins, owner, element);
}
