/*
 * Compiles a usart element into its channel's record in the hardware block. It links the endpoint,
 * searches for the nearest bit rate, then sets mode, frame and pins, and finally claims the pins.
 * The order matters: packet mode checks the link made at the start, and mode bits are added to a
 * clock byte written just before. An error returns at once, leaving what was written until then in
 * the block.
 */
#include "usart.h"

#include "reading.h"

#include "xmldocument.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Upper end of the exponent search, also used to name the fastest rate in messages.
const int maxBaudExponent = 16;
// The search only takes candidates that come closer than this; a request
// that none comes close to (13,992,187 or more) cannot be served.
const qint64 searchStartError = 10000000;

// These match the 'alternate' attribute, which counts from 1; subtracting firstLocation gives the
// index into the pin tables.
const int firstLocation = 1;
const int secondLocation = 2;

} // namespace

// The size of the error relative to the request, without a sign: 1000 requested and 1010 reached
// gives "1". The request must not be 0; compileUsart rejects that before calling.
QString baudErrorPercent(int requested, int rate)
{
    const float percent = float(std::abs(double(requested - rate) / requested * 100.0));
    char text[32];
    // %g prints at most six significant digits and drops trailing zeros.
    std::snprintf(text, sizeof text, "%g", double(percent));
    return QString::fromLatin1(text);
}

// Tries all 17 * 256 = 4352 pairs and keeps the one nearest to the request. If none comes within
// the limit, the result stays as constructed, which the caller recognises by a rate of 0.
BaudChoice chooseBaud(int requested)
{
    BaudChoice best;
    qint64 bestError = searchStartError;
    for (int exponent = 0; exponent <= maxBaudExponent; ++exponent) {
        for (int mantissa = 0; mantissa <= 255; ++mantissa) {
            const qint64 rate = usartBitRate(mantissa, exponent);
            const qint64 error = qAbs(rate - requested);
            // Strictly less, so of two equally near pairs the first found wins, the one with the
            // lower exponent.
            if (error < bestError) {
                bestError = error;
                best = {mantissa, exponent, int(rate)};
            }
        }
    }
    return best;
}

namespace {

// A word attribute of the usart element, tracked and warned about.
QString usartWord(HardwareCompilation &compilation, const XmlElement &element, const char *name,
                  const char *defaultWord, const char *first, const char *second, const char *takenAs)
{
    // The first two words are the full set of accepted ones; takenAs tells the user what any other
    // text counts as.
    return readWord(compilation.reading, element, QLatin1String(name), QLatin1String(defaultWord),
                    {QLatin1String(first), QLatin1String(second)}, QLatin1String(takenAs));
}

} // namespace

// Handles one USART, with the bit rate, mode and frame checked in turn. Repeating a channel
// replaces its record, but location, port selection and claimed pins add up.
Status compileUsart(const XmlElement &element, HardwareCompilation &compilation)
{
    HardwareBlock &block = compilation.block;
    const int channel = decimalAttribute(compilation, element, QStringLiteral("channel"), QStringLiteral("0"));
    // Checked first, because the channel picks the record, the endpoint and the row of the pin
    // tables.
    if (channel != 0 && channel != 1)
        return elementError(element, QStringLiteral("invalid usart channel:%1\n").arg(channel),
                            QStringLiteral("attribute 'channel' of %1 is %2, not USART 0 or 1").arg(tag(element)).arg(channel));
    // Records lie one after another, so channel 1 starts one UsartRecordSize after channel 0.
    const int record = UsartRecords + UsartRecordSize * channel;

    // The text as written is kept for the packet mode error, which quotes it.
    const QString endpointText = element.attribute(QStringLiteral("endpoint"), QStringLiteral("none"));
    const int endpoint = endpointAttribute(compilation, element, QStringLiteral("none"));
    // Has to come before the mode is handled, since packet mode reads this link back from the
    // block.
    linkEndpoints(compilation, element, Uart0Endpoint + channel, endpoint);

    const int baud = decimalAttribute(compilation, element, QStringLiteral("baud"), QStringLiteral("57600"));
    const int alternate = decimalAttribute(compilation, element, QStringLiteral("alternate"), QStringLiteral("1"));
    const BaudChoice choice = chooseBaud(baud);
    // A baud of 0 or less can still find a near candidate, so it is tested apart from the failed
    // search. This also protects the later division by baud.
    if (baud <= 0 || choice.rate == 0)
        return elementError(
            element, QStringLiteral("invalid usart baud rate:%1\n").arg(baud),
            baud <= 0 ? QStringLiteral("attribute 'baud' of %1 is %2, not a bit rate above 0").arg(tag(element)).arg(baud)
                      : QStringLiteral("attribute 'baud' of %1 is %2: no bit rate of the USART comes within %3 of it "
                                       "(the fastest is %4)")
                            .arg(tag(element))
                            .arg(baud)
                            .arg(searchStartError)
                            .arg(usartBitRate(255, maxBaudExponent)));
    if (alternate != firstLocation && alternate != secondLocation)
        return elementError(element, QStringLiteral("invalid usart alternate:%1\n").arg(alternate),
                            QStringLiteral("attribute 'alternate' of %1 is %2, not location 1 or 2")
                                .arg(tag(element))
                                .arg(alternate));

    // Inside the USART's range the nearest rate is within 0.2% of the
    // request; beyond it the rate can be far off.
    if (qAbs(qint64(choice.rate) - baud) * 100 > qint64(baud))
        warn(compilation.reading, element,
             QStringLiteral("attribute 'baud' of %1 is %2, outside the bit rates of the USART (%3 to %4): %5 is "
                            "used, %6% off")
                 .arg(tag(element))
                 .arg(baud)
                 .arg(usartBitRate(0, 0))
                 .arg(usartBitRate(255, maxBaudExponent))
                 .arg(choice.rate)
                 .arg(baudErrorPercent(baud, choice.rate)));

    report(compilation, QStringLiteral("baudm:%1 baude:%2 rate:%3").arg(choice.mantissa).arg(choice.exponent).arg(choice.rate));
    report(compilation, QStringLiteral("UART channel:%1").arg(channel));
    report(compilation, QStringLiteral(" baudrate   :%1").arg(baud));
    report(compilation, QStringLiteral(" actual     :%1").arg(choice.rate));
    report(compilation, QStringLiteral(" error%     :%1").arg(baudErrorPercent(baud, choice.rate)));
    report(compilation, QStringLiteral(" alternate f:%1").arg(alternate));

    // Assigned rather than merged, which clears SPI bits left by an earlier element for this
    // channel. The SPI branch below adds its bits to this byte, so it must run later.
    block[record + UsartClock] = quint8(choice.exponent);
    block[record + UsartBaudMantissa] = quint8(choice.mantissa);

    const QString mode = readAttribute(compilation.reading, element, QStringLiteral("mode"), QStringLiteral("uart"));
    const bool polarityPositive =
        usartWord(compilation, element, "polarity", "negative", "positive", "negative", "taken as negative")
        == QLatin1String("positive");
    // Any number other than 0 counts as set, and so does a missing attribute.
    const bool phase = cAttribute(compilation, element, QStringLiteral("phase"), QStringLiteral("1")) != 0;
    const bool msbFirst =
        usartWord(compilation, element, "endianness", "lsb", "msb", "lsb", "taken as lsb") == QLatin1String("msb");
    const bool spiMaster = mode == QLatin1String("spi_master");
    // Both SPI modes share the clock options but differ in the control bit and, further down, in
    // pins and owner.
    const bool spi = spiMaster || mode == QLatin1String("spi_slave");
    if (mode == QLatin1String("uart")) {
        block[record + UsartControl] = UartModeBit;
    } else if (spi) {
        // Master mode is the absence of both the UART and the slave bit.
        block[record + UsartControl] = spiMaster ? 0 : SpiSlaveBit;
        if (polarityPositive)
            block[record + UsartClock] |= PolarityPositiveBit;
        if (phase)
            block[record + UsartClock] |= PhaseBit;
        if (msbFirst)
            block[record + UsartClock] |= MsbFirstBit;
    } else if (mode == QLatin1String("packet")) {
        // The firmware speaks its packet protocol only to the API.
        if (block[EndpointLinks + Uart0Endpoint + channel] != ApiEndpoint)
            return elementError(element, QStringLiteral("Usart packet channel type is only supported for api\n"),
                                QStringLiteral("attribute 'mode' of %1 is 'packet', which runs only on the api "
                                               "endpoint, but 'endpoint' is '%2'")
                                    .arg(tag(element), endpointText));
        block[record + UsartControl] = UartModeBit;
        // There is one such byte for the whole block, so if both USARTs use packet mode the later
        // one is named here.
        block[PacketChannel] = quint8(channel);
    } else {
        return elementError(element, QStringLiteral("unknown usart mode:%1\n").arg(mode),
                            QStringLiteral("attribute 'mode' of %1 is '%2', not one of uart, spi_master, spi_slave, "
                                           "packet")
                                .arg(tag(element), mode));
    }
    // Only attributes actually written are warned about; the defaults read above do not trigger
    // this.
    if (!spi) {
        for (const char *option : {"polarity", "phase", "endianness"}) {
            if (element.hasAttribute(QLatin1String(option)))
                warn(compilation.reading, element,
                     QStringLiteral("attribute '%1' of %2 has no effect in mode '%3': it sets the clock of the SPI "
                                    "modes only")
                         .arg(QLatin1String(option), tag(element), mode));
        }
    }

    const bool flowControl =
        usartWord(compilation, element, "flow", "true", "true", "false", "taken as false: no flow control")
        == QLatin1String("true");
    // Text other than high or low counts as low for both attributes, though their defaults differ:
    // stop is high, start is low.
    const QString stop = usartWord(compilation, element, "stop", "high", "high", "low", "taken as low");
    const QString start = usartWord(compilation, element, "start", "low", "high", "low", "taken as low");
    const bool stopHigh = stop == QLatin1String("high");
    const bool startHigh = start == QLatin1String("high");
    const int stopBits = cAttribute(compilation, element, QStringLiteral("stopbits"), QStringLiteral("1"));
    // Changing just one of them from its default fails: stop="low" alone makes both low and needs
    // start="high" beside it.
    if (stopHigh == startHigh)
        return elementError(element, QStringLiteral("UART start and stop bits must be different\n"),
                            QStringLiteral("attributes 'start' and 'stop' of %1 ('%2' and '%3') both give the level %4; "
                                           "the start and stop bits need different levels")
                                .arg(tag(element), start, stop,
                                     stopHigh ? QStringLiteral("high") : QStringLiteral("low")));
    // Not fatal: the frame byte below sets the two-stop-bits flag only for exactly 2, so 0 or 3
    // ends up as one stop bit.
    if (stopBits != 1 && stopBits != 2) {
        warning(compilation, QStringLiteral("UART stopbits must be 1 or 2"));
        warn(compilation.reading, element,
             QStringLiteral("attribute 'stopbits' of %1 is %2, not 1 or 2: one stop bit is used")
                 .arg(tag(element))
                 .arg(stopBits));
    }
    block[record + UsartFrame] = quint8((flowControl ? FlowControlBit : 0) | (startHigh ? StartHighBit : 0)
                                   | (stopHigh ? StopHighBit : 0) | (stopBits == 2 ? TwoStopBitsBit : 0));
    // Set once the mode and frame have passed their checks. The mode branches assign this byte, so
    // the bit has to be added after them.
    block[record + UsartControl] |= UsartEnabledBit;

    // Each channel has its own bit here, in a byte shared with the timers.
    if (alternate == secondLocation)
        block[PeripheralLocation] |= quint8(1 << channel);
    // Relies on the owners of the two channels being neighbours in the enum: SpiMaster0Owner is 3,
    // so channel 1 gives 4, SpiMaster1Owner.
    const PinOwner owner = PinOwner((spiMaster ? SpiMaster0Owner : Usart0Owner) + channel);
    // An SPI slave uses the plain USART pins and owner; only the master has a table of its own.
    const quint32 pins = (spiMaster ? SpiMasterPins : UsartPins)[channel][alternate - firstLocation];
    report(compilation, QStringLiteral("ports:%1").arg(pins));
    // Each pass moves the next port's eight bits down and the cast cuts off the rest: a mask of
    // 0x0C00 gives 0x0C for port 1 and 0 for the others.
    for (int port = 0; port < PortCount; ++port)
        block[PortSelect + port] |= quint8(pins >> (PinsPerPort * port));
    Status claimed = claim(compilation, pins, owner, element);
    // Recorded only after a successful claim, so a pin clash is reported without a message about
    // replaced settings.
    if (claimed)
        replaceSetting(compilation, QStringLiteral("usart %1").arg(channel), element,
                       QStringLiteral("the settings of USART %1").arg(channel),
                       QStringLiteral("the pins of both stay taken"));
    return claimed;
}
