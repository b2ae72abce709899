// What the two compilers of hwcompile (config and hardware) share in reading
// their documents beyond the common tracked reading: the line of an earlier
// element, as texts name it, and a few readers of their own.
#pragma once

#include "diagnostics.h"
#include "reading.h"

#include "xmldocument.h"
#include <QString>

// The line where the node begins, as texts name it: "line 3".
QString lineOf(const XmlNode &node);

// How a diagnostic names a node that is not (or may not be) an element:
// "a comment", "text 'abc'", "a CDATA section", "a processing instruction",
// "element <x>".
QString nodeDescription(const XmlNode &node);

// Marks the element and everything below it as read: for an element that
// already has a diagnostic of its own, so that its content draws no more.
void markSkipped(DocumentReading &reading, const XmlElement &element);

// A switch attribute ("true" or "false") of which only one word acts: the
// word "true" for a switch that is off by default, "false" for one that is
// on by default. Returns whether the element asks for the other state than
// the default. Any other text draws a warning saying what it counts as;
// meaningOfDefault says what the default state means ("USB stays on").
bool readSwitch(DocumentReading &reading, const XmlElement &element, const QString &name, bool onByDefault,
                const QString &meaningOfDefault);

// A number as hexadecimal text for the diagnostics: 0x1F, -0x1.
QString hexNumber(qint64 value);
