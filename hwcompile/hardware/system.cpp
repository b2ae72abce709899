/*
 * Compiles the system, power, radio and pairing elements into the shared hardware block. Most
 * handlers read one switch, record its state and, if it differs from the default, clear a bit; the
 * block must therefore start with these bits set. Clearing works for both kinds of flag: it turns
 * off what is named On and turns on what is named Off. Transmit power and the IO capability are
 * stored as values instead, and USB and the script element link endpoints.
 */
#include "system.h"

#include "reading.h"

#include "xmldocument.h"

namespace {

// The sleep crystal's pins and the USB enable line as masks.
const quint32 sleepCrystalPins = (quint32(1) << SleepCrystalPins[0]) | (quint32(1) << SleepCrystalPins[1]);
// Turned from a pin number into a mask, the form that claim expects.
const quint32 usbEnablePin = quint32(1) << UsbEnablePin;

void clearSystemFlag(HardwareBlock &block, SystemFlag flag)
{
    // Other flags in the byte are kept. No handler here sets a flag again, so the order of
    // different elements does not matter.
    block[SystemFlags] &= quint8(~flag);
}

void warnIoCapabilityWord(HardwareCompilation &compilation, const XmlElement &element, const QString &name,
                          const QString &text, bool meaningful, const QString &rule, const QString &takenAs)
{
    // A missing or empty attribute passes silently; only text that is present and has no meaning
    // is warned about.
    if (!element.hasAttribute(name) || text.isEmpty() || meaningful)
        return;
    warn(compilation.reading, element,
         QStringLiteral("attribute '%1' of %2 is '%3': %4: taken as %5").arg(name, tag(element), text, rule, takenAs));
}

} // namespace

// Combines one letter from each word: "yes" with "numeric" gives DisplayYesNo, and "keyboard" with
// "none" gives KeyboardOnly.
int ioCapabilityCode(const QString &input, const QString &output)
{
    // An empty word gives a null character, which matches no letter and so counts as no input.
    const QChar inputKind = input.isEmpty() ? QChar() : input.at(0).toLower();
    const bool numericOutput = output.size() >= 2 && output.at(1).toLower() == u'u';
    // A yes/no button is of no use without a display to show the number, so this pair falls back
    // to no input and no output.
    if (inputKind == u'y')
        return numericOutput ? DisplayYesNo : NoInputNoOutput;
    if (inputKind == u'k')
        return numericOutput ? KeyboardDisplay : KeyboardOnly;
    return numericOutput ? DisplayOnly : NoInputNoOutput;
}

// Puts the crystal in use by clearing its off flag and claiming both of its pins.
Status compileSleepOsc(const XmlElement &element, HardwareCompilation &compilation)
{
    const bool on = readSwitch(compilation.reading, element, QStringLiteral("enable"), false,
                               QStringLiteral("the sleep crystal is not used"));
    // Recorded before the early return, so that an element leaving the default is recorded too.
    recordSwitch(compilation, element, on, QStringLiteral("put the sleep crystal in use"));
    if (!on)
        return {};
    clearSystemFlag(compilation.block, SleepCrystalOff);
    // The flag is already cleared when a clash with another peripheral makes this fail.
    return claim(compilation, sleepCrystalPins, XoscOwner, element);
}

Status compileLockDebug(const XmlElement &element, HardwareCompilation &compilation)
{
    const bool on = readSwitch(compilation.reading, element, QStringLiteral("enable"), false,
                               QStringLiteral("the debug interface stays open"));
    recordSwitch(compilation, element, on, QStringLiteral("locked the debug interface"));
    // A set bit means unlocked, so clearing it closes the debug interface. The other bits of the
    // byte are kept.
    if (on)
        compilation.block[LockBits] &= quint8(~DebugUnlocked);
    return {};
}

// USB is on unless switched off. While on, it links its endpoint and takes the enable line's pin.
Status compileUsb(const XmlElement &element, HardwareCompilation &compilation)
{
    const bool off = readSwitch(compilation.reading, element, QStringLiteral("enable"), true,
                                QStringLiteral("USB stays on"));
    recordSwitch(compilation, element, off, QStringLiteral("turned USB off"));
    // Returning here leaves the enable pin free for other peripherals, and the 'api' attribute is
    // not looked at.
    if (off) {
        clearSystemFlag(compilation.block, UsbOn);
        return {};
    }
    linkEndpoints(compilation, element, UsbEndpoint, endpointAttribute(compilation, element, QStringLiteral("api")));
    return claim(compilation, usbEnablePin, UsbEnableOwner, element);
}

// Here the default state is the one that acts: an element without 'enable' links the endpoint, and
// "false" only records that it was not linked.
Status compileScript(const XmlElement &element, HardwareCompilation &compilation)
{
    const bool off = readSwitch(compilation.reading, element, QStringLiteral("enable"), true,
                                QStringLiteral("the script endpoint is linked to the api"));
    recordSwitch(compilation, element, !off, QStringLiteral("linked the script endpoint to the api"));
    if (!off)
        linkEndpoints(compilation, element, ScriptEndpoint, ApiEndpoint);
    return {};
}

Status compileTxPower(const XmlElement &element, HardwareCompilation &compilation)
{
    const int power = decimalAttribute(compilation, element, QStringLiteral("power"), QStringLiteral("15"));
    // Shifted as unsigned so that a negative power is well defined; the cast then keeps only the
    // byte's bits.
    const quint8 stored = quint8(quint32(power) << TxPowerShift);
    // The level in the warning is taken back out of the stored byte, so the text matches what is
    // really written.
    warnRange(compilation.reading, element, QStringLiteral("power"), power, 0, 15,
              QStringLiteral("stored as level %1").arg(stored >> TxPowerShift));
    replaceSetting(compilation, QStringLiteral("txpower"), element, QStringLiteral("the transmit power"));
    compilation.block[TxPower] = stored;
    return {};
}

Status compileSleep(const XmlElement &element, HardwareCompilation &compilation)
{
    const bool off = readSwitch(compilation.reading, element, QStringLiteral("enable"), true,
                                QStringLiteral("sleep stays on"));
    recordSwitch(compilation, element, off, QStringLiteral("turned sleep off"));
    // On by default, so the flag is touched only for enable="false".
    if (off)
        clearSystemFlag(compilation.block, SleepOn);
    return {};
}

Status compileStack(const XmlElement &element, HardwareCompilation &compilation)
{
    const bool off = readSwitch(compilation.reading, element, QStringLiteral("enable"), true,
                                QStringLiteral("the stack stays on"));
    recordSwitch(compilation, element, off, QStringLiteral("turned the stack off"));
    if (off)
        clearSystemFlag(compilation.block, StackOn);
    return {};
}

Status compileSlowClock(const XmlElement &element, HardwareCompilation &compilation)
{
    const bool on = readSwitch(compilation.reading, element, QStringLiteral("enable"), false,
                               QStringLiteral("the slow clock stays off"));
    recordSwitch(compilation, element, on, QStringLiteral("turned the slow clock on"));
    // Opposite sense to sleep and the stack: off by default, and clearing the off flag starts the
    // clock.
    if (on)
        clearSystemFlag(compilation.block, SlowClockOff);
    return {};
}

// Warns about words that mean nothing, then stores the code that ioCapabilityCode makes of the two
// words. Unknown words are no error; they count as none.
Status compileIoCapabilities(const XmlElement &element, HardwareCompilation &compilation)
{
    const QString input = readAttribute(compilation.reading, element, QStringLiteral("input"));
    const QString output = readAttribute(compilation.reading, element, QStringLiteral("output"));
    // Only the input's first letter and the output's second one count; a
    // word beginning with n ("none") says no input or no output.
    const QChar inputKind = input.isEmpty() ? QChar() : input.at(0).toLower();
    warnIoCapabilityWord(compilation, element, QStringLiteral("input"), input,
                         inputKind == u'y' || inputKind == u'k' || inputKind == u'n',
                         QStringLiteral("only a first letter y (yes/no), k (keyboard) or n (none) means something"),
                         QStringLiteral("no input"));
    // The same test as in ioCapabilityCode. The two must change together, or the warning would no
    // longer match the stored code.
    const bool numericOutput = output.size() >= 2 && output.at(1).toLower() == u'u';
    // Accepts "none" as a deliberate choice. It has no influence on the code and only prevents the
    // warning.
    const bool noOutput = !output.isEmpty() && output.at(0).toLower() == u'n';
    warnIoCapabilityWord(compilation, element, QStringLiteral("output"), output, numericOutput || noOutput,
                         QStringLiteral("only a second letter u (numeric) or a first letter n (none) means something"),
                         QStringLiteral("no output"));
    replaceSetting(compilation, QStringLiteral("io_capabilities"), element, QStringLiteral("the IO capability"));

    // Stored as the code's digit character, which the firmware also accepts.
    const QChar digit = QChar(IoCapabilityDigitZero + ioCapabilityCode(input, output));
    // Code 4 is stored as the character 4, not as the number.
    compilation.block[IoCapability] = quint8(digit.unicode());
    report(compilation, QStringLiteral("capabilities:") + digit);
    return {};
}
