// What the two compilers of hwcompile (config and hardware) share in reading
// their documents beyond the common tracked reading: where a node begins in
// the file, for diagnostics about nodes that are not elements and for texts
// that name the line of an earlier element, and a few readers of their own.
#pragma once

#include "diagnostics.h"
#include "reading.h"

#include <QByteArray>
#include <QDomNode>
#include <QString>
#include <QVector>

// The places where the nodes of one document begin. The XML reader gives a
// node the place where it ends: the '>' of an element's start tag, of a
// comment, of a CDATA section, or the '<' after a text. Finding the
// beginning takes the document's text, which is only made (once) when a
// place is asked for; without the content, the reader's place is returned.
class SourcePlaces
{
public:
    SourcePlaces() = default;
    // The content must outlive the object.
    explicit SourcePlaces(const QByteArray *content) : content(content) {}

    // Where the node begins: an element's '<', a comment's "<!--", a CDATA
    // section's "<![CDATA[", a processing instruction's "<?", the first
    // character of a text that is not white space.
    Place start(const QDomNode &node) const;
    // The line of start(node), as texts name it: "line 3".
    QString line(const QDomNode &node) const;

private:
    const QByteArray *content = nullptr;
    mutable bool built = false;
    mutable QString text;
    mutable QVector<int> lineStarts;

    void build() const;
    int offset(int line, int column) const; // -1: outside the text
    Place place(int offset) const;
};

// How a diagnostic names a node that is not (or may not be) an element:
// "a comment", "text 'abc'", "a CDATA section", "a processing instruction",
// "element <x>".
QString nodeDescription(const QDomNode &node);

// Marks the element and everything below it as read: for an element that
// already has a diagnostic of its own, so that its content draws no more.
void markSkipped(DocumentReading &reading, const QDomElement &element);

// A switch attribute ("true" or "false") of which only one word acts: the
// word "true" for a switch that is off by default, "false" for one that is
// on by default. Returns whether the element asks for the other state than
// the default. Any other text draws a warning saying what it counts as;
// meaningOfDefault says what the default state means ("USB stays on").
bool readSwitch(DocumentReading &reading, const QDomElement &element, const QString &name, bool onByDefault,
                const QString &meaningOfDefault);

// A number as hexadecimal text for the diagnostics: 0x1F, -0x1.
QString hexNumber(qint64 value);
