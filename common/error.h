// Errors as values. A step of a compilation that fails returns an Error
// instead of ending the run; the error travels back to the program's front
// end, which prints it and returns the exit status from main. Nothing below
// main ends the process, so every step can be run, and failed, in a test.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>
#include <utility>
#include <variant>

#include "xmldocument.h"

struct Error {
    // The stream the program prints the text on: gattcompile says
    // everything on standard output; hwcompile reports invalid values of a
    // config document there and its other errors on standard error.
    enum Stream { StandardOutput, StandardError };

    QByteArray text; // exactly the bytes the program prints, line ends included
    Stream stream = StandardOutput;

    // The element the error concerns, with the line and column of its start
    // tag (or, for a document the XML reader could not read, where the
    // reader stopped); an empty name and 0 for a whole file or a
    // command-line word.
    QString element;
    int line = 0;
    int column = 0;
    // For the error's diagnostic: the file concerned, as named on the command
    // line (empty: the document being compiled), and what to say (empty: the
    // first line of the text).
    QString file;
    QString detail;
    // Places that explain the error, each a note of its own: the values that
    // together pass a limit, say.
    struct Note {
        int line = 0;
        int column = 0;
        QString text;
    };
    QVector<Note> notes;
};

// Where an element of a document stands: its name and the line and column
// of its start tag, kept as values, so that a message about it can be made
// after the document is gone. An empty name and 0 for none.
struct ElementPlace {
    QString element;
    int line = 0;
    int column = 0;
};

// The place of a node of a loaded document; none for a null node.
ElementPlace elementPlace(const XmlNode &node);

// An error about a whole file or a command-line word, said on standard
// error.
Error fileError(QByteArray text);

// An error concerning a node of a document.
Error errorAt(const XmlNode &node, QByteArray text, Error::Stream stream = Error::StandardOutput);
// An error concerning an element of a document that need no longer be loaded.
Error errorAt(const ElementPlace &place, QByteArray text, Error::Stream stream = Error::StandardOutput);

// What a step returns: its result, or the error that stopped it.
template <typename T>
class [[nodiscard]] Result
{
public:
    Result(T value) : state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &operator*() { return std::get<0>(state); }
    const T &operator*() const { return std::get<0>(state); }
    T *operator->() { return &std::get<0>(state); }
    const T *operator->() const { return &std::get<0>(state); }

    const Error &error() const { return std::get<1>(state); }

private:
    std::variant<T, Error> state;
};

// What a step that yields nothing but its effect returns.
template <>
class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Error error) : failure(std::move(error)) {}

    bool ok() const { return !failure; }
    explicit operator bool() const { return ok(); }

    const Error &error() const { return *failure; }

private:
    std::optional<Error> failure;
};

using Status = Result<void>;
