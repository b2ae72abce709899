/*
 * Builds the hardware block and keeps the bookkeeping that element handlers share while one
 * description is compiled. The helpers work on the HardwareCompilation passed to them: its block
 * takes the bytes, while linkMakers, pinClaimers and settings remember which element was
 * responsible, so that a later conflict can name the earlier element. Each conflict check
 * therefore has to run before the record it compares with is overwritten. Nothing is printed here;
 * console lines and diagnostics collect in the compilation, and errors return as values.
 */
#include "hardwareblock.h"

#include "numbers.h"
#include "reading.h"

#include "xmldocument.h"

namespace {

// Initial settings record, offsets 0 to 33.
const quint8 initialSettings[SettingsEnd] = {
    0x7F,                   // SystemFlags: every feature at its default
    0xF5,                   // TxPower
    0x00, 0x42, 0x00, 0x00, // USART 0: control, frame, clock, baud mantissa
    0x00, 0x42, 0x00, 0x00, // USART 1
    0x00,                   // PeripheralLocation: all at their first location
    0x00, 0x00, 0x00,       // PortSelect: no pin given to a peripheral
    Unset, Unset, Unset, Unset, Unset, Unset, // EndpointLinks: none
    Unset,                  // WakeupPin: none
    Unset, Unset, Unset,    // WakeupMask: no wake-up pins
    NoInputNoOutput,        // IoCapability: as a bare code
    Unset, Unset, Unset,    // PortInput: no tristate pins, all ports pull up
    Unset,                  // Pmux: no regulator or clock pin
    0x00, 0x00, 0x00,       // TimerControl
    0x00,                   // TimerTicks
    Unset,                  // PacketChannel: none
};

} // namespace

// The result is the position in EndpointNames, and linkEndpoint adds it to EndpointLinks. The
// order of the names therefore decides which byte of the block belongs to which endpoint, and
// reordering them changes the output.
int endpointIndex(const QString &name)
{
    for (int i = 0; i < int(std::size(EndpointNames)); ++i) {
        if (name.compare(QLatin1String(EndpointNames[i]), Qt::CaseInsensitive) == 0)
            return i;
    }
    return NoEndpoint;
}

namespace {

// The name of an endpoint 0 to 5 ("api" ... "uart1") in the compiler's
// messages, "no endpoint" else.
QString endpointName(int endpoint)
{
    // The range check comes before the indexing because linkEndpoints passes NoEndpoint here when
    // an element unlinks its endpoint.
    if (endpoint < 0 || endpoint >= int(std::size(EndpointNames)))
        return QStringLiteral("no endpoint");
    return QLatin1String(EndpointNames[endpoint]);
}

} // namespace

// own must be a real endpoint index, since only other is tested for NoEndpoint. Linking 0 to 5
// stores 5 in link byte 0 and 0 in link byte 5.
void linkEndpoint(HardwareBlock &block, int own, int other)
{
    block[EndpointLinks + own] = quint8(other);
    if (other != NoEndpoint)
        block[EndpointLinks + other] = quint8(own);
}

HardwareBlock initialHardwareBlock()
{
    HardwareBlock block;
    // The fill has to come first, as the copy then overwrites only the first SettingsEnd bytes.
    // The rest of the block stays Unset until a handler writes it.
    block.fill(Unset);
    std::copy(std::begin(initialSettings), std::end(initialSettings), block.begin());
    return block;
}

int decimalAttribute(HardwareCompilation &compilation, const XmlElement &element, const QString &name,
                     const QString &defaultValue)
{
    return readNumber(compilation.reading, element, name, defaultValue, NumberForm::Decimal);
}

int cAttribute(HardwareCompilation &compilation, const XmlElement &element, const QString &name,
               const QString &defaultValue)
{
    return readNumber(compilation.reading, element, name, defaultValue, NumberForm::C);
}

// An unknown name is a warning and not an error: the caller gets NoEndpoint and compilation goes
// on.
int endpointAttribute(HardwareCompilation &compilation, const XmlElement &element, const QString &defaultValue)
{
    const QString name = QStringLiteral("endpoint");
    const QString text = readAttribute(compilation.reading, element, name, defaultValue);
    const int endpoint = endpointIndex(text);
    // NoEndpoint alone doesn't show a mistake, because "none" gives it too. The warning needs an
    // attribute that is really present, so a default never causes one, while an attribute present
    // but empty does.
    if (endpoint == NoEndpoint && element.hasAttribute(name)
        && text.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0) {
        QStringList names;
        for (const char *known : EndpointNames)
            names.append(QLatin1String(known));
        // The three texts go into one arg call, so a percent sign in the attribute's value is not
        // taken for a place marker.
        warn(compilation.reading, element,
             QStringLiteral("attribute 'endpoint' of %1 is '%2', not one of %3 or none (in any letter case): "
                            "no endpoint is linked")
                 .arg(tag(element), text, names.join(QStringLiteral(", "))));
    }
    return endpoint;
}

void linkEndpoints(HardwareCompilation &compilation, const XmlElement &element, int own, int other)
{
    // Handles one end of the new link. With 0 linked to 1, a new link from 2 to 1 is silent for
    // end 2, which was Unset, and warns for end 1, whose byte still holds 0. Repeating an existing
    // link gives no warning but makes the newer element its maker.
    const auto replace = [&](int endpoint, int linked) {
        const quint8 old = compilation.block[EndpointLinks + endpoint];
        if (old != Unset && old != linked) {
            const XmlElement &maker = compilation.linkMakers[endpoint];
            warn(compilation.reading, element,
                 QStringLiteral("%1 replaces the link of %2 to %3 made by the %4 on %5: %2 is now linked to %6")
                     .arg(tag(element), endpointName(endpoint), endpointName(old), tag(maker),
                          lineOf(maker), endpointName(linked)));
        }
        // Assigned after the warning, because maker refers to this same entry and must still be
        // the earlier element there.
        compilation.linkMakers[endpoint] = element;
    };
    // Both checks read the old links from the block, so they must run before linkEndpoint
    // overwrites them.
    replace(own, other);
    if (other != NoEndpoint)
        replace(other, own);
    linkEndpoint(compilation.block, own, other);
}

Status claim(HardwareCompilation &compilation, quint32 mask, PinOwner owner, const XmlElement &element)
{
    // Finds the lowest pin of the mask that already has an owner, whoever it is. For mask 0x05
    // (pins 0 and 2) with only pin 2 owned, taken becomes 2; it stays -1 when all are free. This
    // is done before claimPins, which is given the owners to update.
    int taken = -1;
    for (int n = 0; n < int(compilation.pinOwners.size()) && taken < 0; ++n) {
        if ((mask & (quint32(1) << n)) && compilation.pinOwners[n] != NoOwner)
            taken = n;
    }
    const PinOwner earlierOwner = taken < 0 ? NoOwner : compilation.pinOwners[taken];
    Status claimed = claimPins(compilation.pinOwners, mask, owner, element);
    if (!claimed) {
        // The error keeps the text and stream that claimPins gave it, and only the detail is
        // replaced. Using taken as an index relies on claimPins failing only when a pin of the
        // mask is owned.
        Error error = claimed.error();
        const XmlElement &earlier = compilation.pinClaimers[taken];
        error.detail = QStringLiteral("%1 asks for port %2 pin %3 for %4, but the %5 on %6 took it for %7")
                           .arg(tag(element))
                           .arg(taken / PinsPerPort)
                           .arg(taken % PinsPerPort)
                           .arg(QLatin1String(peripheralNames[owner]), tag(earlier), lineOf(earlier),
                                QLatin1String(peripheralNames[earlierOwner]));
        return error;
    }
    // Reached only after a successful claim, so a refused element never replaces the recorded
    // claimer of a pin.
    for (int n = 0; n < int(compilation.pinClaimers.size()); ++n) {
        if (mask & (quint32(1) << n))
            compilation.pinClaimers[n] = element;
    }
    return claimed;
}

void replaceSetting(HardwareCompilation &compilation, const QString &key, const XmlElement &element,
                    const QString &what, const QString &remark)
{
    // The lookup inserts a null element for a new key, and null is how a first setting is
    // recognised. The reference allows the entry to be updated below without a second lookup.
    XmlElement &setter = compilation.settings[key];
    if (!setter.isNull()) {
        QString text = QStringLiteral("%1 replaces %2 set by the %3 on %4")
                           .arg(tag(element), what, tag(setter), lineOf(setter));
        if (!remark.isEmpty())
            text += QStringLiteral("; ") + remark;
        warn(compilation.reading, element, text);
    }
    // Updated on every call, so a third element's warning names the second one, not the first.
    setter = element;
}

void recordSwitch(HardwareCompilation &compilation, const XmlElement &element, bool acts, const QString &done)
{
    // The prefix keeps switch entries apart from the other keys in the shared settings map. The
    // lookup uses constFind because operator[] would add an entry for an element that did not act.
    const QString key = QStringLiteral("switch ") + element.tagName();
    const auto earlier = compilation.settings.constFind(key);
    if (acts) {
        // The first acting element is kept, since that one made the change. A non-acting element
        // before it leaves no record and gets no warning.
        if (earlier == compilation.settings.constEnd())
            compilation.settings.insert(key, element);
    } else if (earlier != compilation.settings.constEnd()) {
        warn(compilation.reading, element,
             QStringLiteral("the %1 on %2 %3; this %4 cannot undo it")
                 .arg(tag(earlier.value()), lineOf(earlier.value()), done, tag(element)));
    }
}

void report(HardwareCompilation &compilation, const QString &line)
{
    // Lines for both streams go into the one list, which preserves the order in which handlers
    // produced them.
    compilation.console.append({Error::StandardOutput, line.toUtf8() + '\n'});
}

void warning(HardwareCompilation &compilation, const QString &line)
{
    compilation.console.append({Error::StandardError, line.toUtf8() + '\n'});
}

Error elementError(const XmlElement &element, const QString &text, const QString &detail)
{
    // Unlike report and warning, this adds no line end, so the text must bring its own where one
    // is wanted.
    Error error = errorAt(element, text.toUtf8(), Error::StandardError);
    error.detail = detail;
    return error;
}
