// Files named by the words of a command line, used byte for byte as the
// command line gives them (a name need not be valid UTF-8), read with a
// bound, and replaced whole.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The largest document (GATT description, config or hardware document,
// memory map) the compilers read: far beyond any real one, and small enough
// that reading it stays within the build machine's memory.
constexpr qint64 MaxDocumentSize = qint64(256) << 20;

// A file as the system knows it, whatever name leads to it (a relative or an
// absolute path, a symbolic or a hard link).
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity &other) const { return device == other.device && inode == other.inode; }
};

// The identity of the file the name leads to; none when there is no such file.
std::optional<FileIdentity> fileIdentity(const QByteArray &name);

struct FileRead {
    enum Failure { None, CannotOpen, TooLarge };
    Failure failure = None;
    QByteArray content;
    qint64 size = 0;   // with TooLarge: the size found, or -1 when it has no end
    QString reason;    // what the system said, for a diagnostic
};

// Reads a whole file of at most maxSize bytes. A regular file is refused by
// its size before anything is read; any other (a device, a FIFO) after
// maxSize + 1 bytes, so that an endless one ends the run too.
FileRead readFile(const QByteArray &name, qint64 maxSize);

// What readFile gives for a regular file that holds these bytes: a
// compilation in memory refuses the same sizes as one that reads its files.
FileRead contentRead(const QByteArray &content, qint64 maxSize);

// How a decoder reads its files: readFile, or, for the fuzzer, bytes already
// in memory (contentRead), so that the rest of a run is the program's own.
using FileReader = std::function<FileRead(const QByteArray &name, qint64 maxSize)>;

struct FileWrite {
    enum Failure { None, CannotOpen, CannotWrite };
    Failure failure = None;
    QString reason; // what the system said, for a diagnostic
};

// An output of a run: what the word is for, and where its bytes go, found
// once before anything is written.
//
// A regular file (or a new one) is replaced whole: written to a temporary
// file in its folder that is then renamed over it, so that a reader or a
// second writer sees the old content or the new, never a part or a mix; its
// mode and owner are kept where the system allows. A symbolic link is
// followed to the file it leads to at the start of the run (a dangling link
// creates its target), whatever folder that lies in: a link to a regular
// file is that file, even through a descriptor (/dev/stdout redirected to a
// file). A device, a FIFO, a pipe or a terminal, by any name, is written
// directly, once, at the end.
struct OutputFile {
    QByteArray word;   // as the command line gives it
    QString role;      // what the word is for, as a diagnostic names it: "output", "listing", "header"
    bool text = false; // a text output: a listing or a header
    QString hint;      // the slip that would put a source in this place, for the diagnostic
    // The files of the output's own kind, the only ones it replaces: what
    // such a file is, as a refusal names it ("an attribute listing"), and
    // whether the first bytes of a file (all of it when it has at most
    // RecognisedPrefix bytes) and its size are of the kind.
    QString kind;
    std::function<bool(const QByteArray &head, qint64 size)> recognises;
    // Found by resolveOutputs():
    QByteArray path;     // the file written: the word, or the file its links lead to
    bool direct = false; // written directly, once, at the end; never emptied first
};

// The most bytes of an existing output that are read to tell its kind: a
// whole image with its block, or the first lines of a listing or a header.
constexpr qint64 RecognisedPrefix = qint64(1) << 20;

// Why the outputs of a run cannot be written at all: a source or an input
// in an output's place, or two outputs that are one file. The detail names
// the word and says what is wrong, for the error diagnostic.
struct OutputRefusal {
    QByteArray word;
    QString detail;
};

// Resolves every output's links, then refuses the run, before anything is
// written, when an output is one file with an input or with another output
// (by identity for files that exist, by the name their links and "." and
// ".." lead to for those that do not), or when an existing, non-empty
// regular file named as an output is not of the output's kind: the refusal
// says what it holds (an XML document, bytes that no text has, or other
// text or bytes). Only a bounded prefix of each file is read.
std::optional<OutputRefusal> refusedOutputs(QList<OutputFile> &outputs, const QList<QByteArray> &inputs);

// Empties every output at the same moment, as the start of a run does and
// every failure after it. An output that cannot be written (a folder, a
// file in a folder that cannot be written) fails here, before any input
// is read; a direct output is only looked at, never written. On failure,
// *failed is the output concerned.
//
// The first time, it first takes the run's lock: an exclusive advisory lock
// (flock) on the file the first regular output leads to, waited for while
// another run holds it, and kept on each file that replaces it until
// releaseOutputs(). Two runs that name the same outputs thus write them one
// after the other, and leave one run's set, never a mix.
FileWrite emptyOutputs(const QList<OutputFile> &outputs, const OutputFile **failed = nullptr);

// Lets go of the run's lock, once its last output is written or emptied.
void releaseOutputs();

// Holds the run's lock until the end of the scope.
struct OutputsHeld {
    OutputsHeld() = default;
    OutputsHeld(const OutputsHeld &) = delete;
    OutputsHeld &operator=(const OutputsHeld &) = delete;
    ~OutputsHeld() { releaseOutputs(); }
};

// Replaces the output's content whole, or writes it directly (see above).
// Where no temporary file can be made beside it, for any reason (a name at
// the system's length limit, no free inode, a folder the user cannot write),
// or it cannot be renamed over the output, the output is truncated and
// written in place, and left empty if that fails.
FileWrite writeOutput(const OutputFile &output, const QByteArray &content);

// Prepares the process for writing its outputs: a closed standard output or
// pipe is a write error rather than the end of the process, and a run ended
// by SIGTERM, SIGINT, SIGHUP or SIGXFSZ (a file size limit) removes the
// temporary file it was writing.
void prepareOutputSignals();

// Whether the bytes, taken as a document's start, begin an XML document:
// after a byte order mark (or in UTF-16 or UTF-32 without one) and white
// space, '<' and the start of a declaration, a comment or an element.
bool beginsXmlDocument(const QByteArray &head);

// Whether the name leads to a file that is not a regular one: a device, a
// FIFO.
bool isSpecialFile(const QByteArray &name);

// The name as a diagnostic or a message shows it: its bytes taken as UTF-8.
QString displayName(const QByteArray &name);
