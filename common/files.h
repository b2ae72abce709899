// Files named by the words of a command line, used byte for byte as the
// command line gives them (a name need not be valid UTF-8), read with a
// bound, and replaced whole.
#pragma once

#include <QByteArray>
#include <QString>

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

// Replaces the file's content whole. A regular file, or a new one, is
// written to a temporary file in its folder that is then renamed over it, so
// that a reader or a second writer sees the old content or the new, never a
// part or a mix; a link is followed to the file it names. Any other file (a
// device such as /dev/full, a FIFO) is written directly.
struct FileWrite {
    enum Failure { None, CannotOpen, CannotWrite };
    Failure failure = None;
    QString reason; // what the system said, for a diagnostic
};
FileWrite replaceFile(const QByteArray &name, const QByteArray &content);

// Whether the name leads to a file that is not a regular one: a device, a
// FIFO. Such an output is only ever written once, with its content.
bool isSpecialFile(const QByteArray &name);

// The name as a diagnostic or a message shows it: its bytes taken as UTF-8.
QString displayName(const QByteArray &name);
