// The hardware configuration block as hwcompile builds it (its layout is in
// hardwarelayout.h), and what one compilation of a hardware description
// works on.
#pragma once

#include "error.h"
#include "hardwarelayout.h"
#include "hwreading.h"
#include "pins.h"

#include <QByteArray>
#include "xmldocument.h"
#include <QHash>
#include <QList>
#include <QString>

#include <array>

class XmlElement;

using HardwareBlock = std::array<quint8, HardwareBlockSize>;

// The endpoint of that name in any letter case, or NoEndpoint.
int endpointIndex(const QString &name);

// Records a link in both directions. The element's own end is always
// written, also when it points at NoEndpoint; a later link overwrites an
// earlier one.
void linkEndpoint(HardwareBlock &block, int own, int other);

// The block as it is before any element is compiled.
HardwareBlock initialHardwareBlock();

// A line a compilation has to say, with the stream it belongs on.
struct ConsoleLine {
    Error::Stream stream;
    QByteArray text; // line end included
};

// Everything one compilation of a hardware description works on. A fresh
// one holds the initial block and no owned pins, so that a description can
// be compiled any number of times in one process. The handlers print
// nothing: they collect their report lines and warnings here, in order, and
// the program prints them when the compilation ends, before its error if it
// has one.
struct HardwareCompilation {
    HardwareBlock block = initialHardwareBlock();
    PinOwners pinOwners = {};
    QList<ConsoleLine> console;

    // What the handlers read, and the diagnostics about the document; the
    // program sets the file name.
    DocumentReading reading;
    // The element that took each pin, and that wrote each endpoint's link.
    std::array<XmlElement, std::tuple_size<PinOwners>::value> pinClaimers;
    std::array<XmlElement, EndpointCount> linkMakers;
    // By a key of the setting ("usart 0", "txpower", "switch sleep", ...):
    // the element that last set a setting that a later element replaces,
    // or that first did what a later element cannot undo.
    QHash<QString, XmlElement> settings;
};

// Attribute reading shared by the element handlers, tracked as read: the
// attribute's text (the text when the element has the attribute, possibly
// empty, else the default) converted as a decimal or a C-style number; text
// that is not a number reads as 0, with a warning.
int decimalAttribute(HardwareCompilation &compilation, const XmlElement &element, const QString &name,
                     const QString &defaultValue);
int cAttribute(HardwareCompilation &compilation, const XmlElement &element, const QString &name,
               const QString &defaultValue);

// The endpoint that an attribute names (endpointIndex), with a warning for
// a name that is none of the endpoints nor "none".
int endpointAttribute(HardwareCompilation &compilation, const XmlElement &element, const QString &defaultValue);

// linkEndpoint, with a warning for every endpoint whose link to another one
// the new link replaces, naming the element that made the old one.
void linkEndpoints(HardwareCompilation &compilation, const XmlElement &element, int own, int other);

// claimPins, recording the element that takes each pin; an overlap's
// diagnostic names the element that took the pin first.
Status claim(HardwareCompilation &compilation, quint32 mask, PinOwner owner, const XmlElement &element);

// Records that the element sets the setting of that key. When an earlier
// element set it, warns that this one replaces it: "<this> replaces <what>
// set by the <tag> on line N", followed by the remark, if any.
void replaceSetting(HardwareCompilation &compilation, const QString &key, const XmlElement &element,
                    const QString &what, const QString &remark = QString());

// For a switch element that acts only against its default (turns a feature
// off, or on): records the element that acted, and warns about a later
// element of that tag that does not act, since it cannot undo the first
// one: "the <tag> on line N <done>; ...".
void recordSwitch(HardwareCompilation &compilation, const XmlElement &element, bool acts, const QString &done);

// A report line for standard output and a warning for standard error; the
// line end is added.
void report(HardwareCompilation &compilation, const QString &line);
void warning(HardwareCompilation &compilation, const QString &line);

// The error of a handler about its element, on standard error. The text is
// printed as it stands: most messages of the format end with a line end, a
// few do not. The detail is what its diagnostic says.
Error elementError(const XmlElement &element, const QString &text, const QString &detail);
