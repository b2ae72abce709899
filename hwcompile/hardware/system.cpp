#include "system.h"

#include <QDomElement>

namespace {

// Bits of SystemFlags; each is cleared to turn its setting round.
enum SystemFlag {
    SleepCrystalOff = 0x01, // cleared: the sleep crystal oscillator is in use
    UsbOn = 0x02,
    StackOn = 0x04,
    SleepOn = 0x08,
    SlowClockOff = 0x10
};

// Bit of LockBits; cleared: the debug interface is locked.
const quint8 debugUnlocked = 0x80;

// The sleep crystal sits on port 2 pins 3 and 4, the USB enable line on
// port 1 pin 0.
const quint32 sleepCrystalPins = pinBit(2, 3) | pinBit(2, 4);
const quint32 usbEnablePin = pinBit(1, 0);

// The transmit power level sits in bits 4 to 7.
const int txPowerShift = 4;

enum PairingCapability {
    DisplayOnly = 0,
    DisplayYesNo = 1,
    KeyboardOnly = 2,
    NoInputNoOutput = 3,
    KeyboardDisplay = 4
};

// A switch that defaults to on is turned off only by the exact word
// "false"; one that defaults to off is turned on only by "true".
bool switchedOff(const QDomElement &element)
{
    return attributeIs(element, "enable", "true", "false");
}

bool switchedOn(const QDomElement &element)
{
    return attributeIs(element, "enable", "false", "true");
}

void clearSystemFlag(HardwareBlock &block, SystemFlag flag)
{
    block[SystemFlags] &= quint8(~flag);
}

} // namespace

int ioCapabilityCode(const QString &input, const QString &output)
{
    const QChar inputKind = input.isEmpty() ? QChar() : input.at(0).toLower();
    const bool numericOutput = output.size() >= 2 && output.at(1).toLower() == u'u';
    if (inputKind == u'y')
        return numericOutput ? DisplayYesNo : NoInputNoOutput;
    if (inputKind == u'k')
        return numericOutput ? KeyboardDisplay : KeyboardOnly;
    return numericOutput ? DisplayOnly : NoInputNoOutput;
}

Status compileSleepOsc(const QDomElement &element, HardwareCompilation &compilation)
{
    if (!switchedOn(element))
        return {};
    clearSystemFlag(compilation.block, SleepCrystalOff);
    return claimPins(compilation.pinOwners, sleepCrystalPins, XoscOwner, element);
}

Status compileLockDebug(const QDomElement &element, HardwareCompilation &compilation)
{
    if (switchedOn(element))
        compilation.block[LockBits] &= quint8(~debugUnlocked);
    return {};
}

Status compileUsb(const QDomElement &element, HardwareCompilation &compilation)
{
    if (switchedOff(element)) {
        clearSystemFlag(compilation.block, UsbOn);
        return {};
    }
    linkEndpoint(compilation.block, UsbEndpoint, endpointIndex(element.attribute("endpoint", "api")));
    return claimPins(compilation.pinOwners, usbEnablePin, UsbEnableOwner, element);
}

Status compileScript(const QDomElement &element, HardwareCompilation &compilation)
{
    if (!switchedOff(element))
        linkEndpoint(compilation.block, ScriptEndpoint, ApiEndpoint);
    return {};
}

Status compileTxPower(const QDomElement &element, HardwareCompilation &compilation)
{
    compilation.block[TxPower] = quint8(quint32(decimalAttribute(element, "power", "15")) << txPowerShift);
    return {};
}

Status compileSleep(const QDomElement &element, HardwareCompilation &compilation)
{
    if (switchedOff(element))
        clearSystemFlag(compilation.block, SleepOn);
    return {};
}

Status compileStack(const QDomElement &element, HardwareCompilation &compilation)
{
    if (switchedOff(element))
        clearSystemFlag(compilation.block, StackOn);
    return {};
}

Status compileSlowClock(const QDomElement &element, HardwareCompilation &compilation)
{
    if (switchedOn(element))
        clearSystemFlag(compilation.block, SlowClockOff);
    return {};
}

Status compileIoCapabilities(const QDomElement &element, HardwareCompilation &compilation)
{
    // Stored as the code's digit character, which the firmware also accepts.
    const QChar digit = QChar(u'0' + ioCapabilityCode(element.attribute("input"), element.attribute("output")));
    compilation.block[IoCapability] = quint8(digit.unicode());
    report(compilation, QStringLiteral("capabilities:") + digit);
    return {};
}
