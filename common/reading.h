// Reading a document while keeping track of what was read, so that the rest
// can be reported, and reading the formats' numbers, words and hex text with
// a warning wherever the text is not what its attribute takes. The readers
// stay as lenient as they always were: a warning never changes a value.
#pragma once

#include "diagnostics.h"

#include "xmldocument.h"
#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

struct DocumentReading {
    QString file; // as named on the command line
    QVector<Diagnostic> diagnostics;
    // What the reader has read of each node, by its index in the document:
    // looked up for every attribute a reader asks for, so kept in a vector.
    struct NodeRead {
        bool element = false; // the element was read
        bool text = false;    // its text was read
        int attributeCount = 0; // how many of its attributes were read
        quint64 firstAttributes = 0; // bit i: its attribute at position i < 64 was read
    };
    std::vector<NodeRead> nodes;
    // The attributes read past position 63 of their element, by element and position.
    QSet<quint64> laterAttributes;
};

void warn(DocumentReading &reading, const XmlNode &node, const QString &text);
void note(DocumentReading &reading, const XmlNode &node, const QString &text);
// A warning about an element by its place, once only its place is kept.
void warn(DocumentReading &reading, const ElementPlace &place, const QString &text);

// "<name>", as the diagnostics name an element.
QString tag(const XmlElement &element);

// Marks the element as read: its name was looked at and it took effect.
void markRead(DocumentReading &reading, const XmlElement &element);

// The attribute's text when the element has it (possibly empty), else the
// default; the attribute counts as read.
QString readAttribute(DocumentReading &reading, const XmlElement &element, const QString &name,
                      const QString &defaultValue = QString());

// The text of the element and its descendants, which counts as read.
QString readText(DocumentReading &reading, const XmlElement &element);

// How a number attribute is written.
enum class NumberForm {
    C,       // decimal, 0x hexadecimal or leading-0 octal
    Decimal, // decimal digits only
};

// A number attribute, the text that is no number (or does not fit in 32
// bits) counting as 0, with a warning.
int readNumber(DocumentReading &reading, const XmlElement &element, const QString &name,
               const QString &defaultValue, NumberForm form = NumberForm::C);

// A word attribute, with a warning when it is present and not one of the
// words; takenAs says what such a text then means.
QString readWord(DocumentReading &reading, const XmlElement &element, const QString &name,
                 const QString &defaultValue, const QStringList &words, const QString &takenAs);

// A boolean attribute of the GATT description: true only for the exact word
// "true"; another word than "false" draws a warning.
bool readBoolean(DocumentReading &reading, const XmlElement &element, const QString &name);

// Warns when a number does not fit the field that stores it.
void warnRange(DocumentReading &reading, const XmlElement &element, const QString &name, int value, int min,
               int max, const QString &stored);

// Hex text as the formats read it (see hexTextBytes), with a warning for
// characters that are neither hex digits nor the separators written between
// bytes (white space, '-', ':', ','), and for an odd number of digits.
QByteArray readHexText(DocumentReading &reading, const XmlNode &node, const QString &text);

// Warnings, in document order, for every element below the root (the root
// included), every attribute and every text that the reader did not read.
// An element that was not read is reported alone, not its content, unless
// the reader took an element inside it: then what is unread inside it is
// reported too.
void warnUnread(DocumentReading &reading, const XmlElement &root);

// The bytes as the diagnostics write them: "00 64"; past the first
// MaxQuotedBytes, how many more there are ("... and 1,203 more").
QString hexWords(const QByteArray &bytes);

// How many bytes of a value, and how many distinct characters skipped in
// hex text, a diagnostic lists before it counts the rest.
constexpr qsizetype MaxQuotedBytes = 64;
constexpr qsizetype MaxListedCharacters = 16;
