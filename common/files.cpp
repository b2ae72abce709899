#include "files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <QStringDecoder>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes all of it, through interruptions and short writes.
bool writeAll(int fd, const QByteArray &content)
{
    const char *data = content.constData();
    qint64 left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// The permissions a new file gets: read and write for all, less the umask.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The folder part of a name, with its slash; empty for a name in the
// working folder.
QByteArray folderOf(const QByteArray &name)
{
    const int slash = int(name.lastIndexOf('/'));
    return slash < 0 ? QByteArray() : name.left(slash + 1);
}

// The name of an existing file or folder with every link, "." and ".."
// resolved; empty when there is none.
QByteArray realName(const QByteArray &name)
{
    char *resolved = ::realpath(name.isEmpty() ? "." : name.constData(), nullptr);
    if (!resolved)
        return QByteArray();
    const QByteArray real(resolved);
    std::free(resolved);
    return real;
}

// The name by which two words for one file, existing or not, compare
// equal: the real name of the file, or of the folder it will be made in.
QByteArray canonicalName(const QByteArray &name)
{
    const QByteArray real = realName(name);
    if (!real.isEmpty())
        return real;
    const QByteArray folder = realName(folderOf(name));
    return folder.isEmpty() ? name : folder + '/' + name.mid(folderOf(name).size());
}

// Finds where an output's bytes go, by the type of the file its word leads
// to: a regular file is replaced, through the name its links lead to at the
// start of the run; a device, a FIFO, a pipe or a terminal (by a name of
// its own or a descriptor's, such as /dev/stdout) is written directly. A
// dangling link's target is made.
void resolveOutput(OutputFile &output)
{
    output.path = output.word;
    output.direct = false;
    struct stat status;
    if (::stat(output.word.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return; // opening it says what is wrong
        if (!S_ISREG(status.st_mode)) {
            output.direct = true;
            return;
        }
        struct stat own;
        if (::lstat(output.word.constData(), &own) == 0 && !S_ISLNK(own.st_mode))
            return;
        // A link, or a descriptor's link, to a regular file: the file is
        // replaced by the name that leads to it. A descriptor of a file that
        // no name leads to any more (removed) can only be written directly.
        const QByteArray real = realName(output.word);
        if (!real.isEmpty() && fileIdentity(real) == FileIdentity{quint64(status.st_dev), quint64(status.st_ino)})
            output.path = real;
        else
            output.direct = true;
        return;
    }
    // No file: follow the links to the name that is to be made.
    QByteArray path = output.word;
    for (int hops = 0; hops < 40; ++hops) {
        if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            output.path = path;
            return;
        }
        char target[PATH_MAX + 1];
        const ssize_t length = ::readlink(path.constData(), target, PATH_MAX);
        if (length < 0)
            return;
        const QByteArray folder = realName(folderOf(path));
        QByteArray next(target, int(length));
        if (!next.startsWith('/'))
            next = (folder.isEmpty() ? folderOf(path) : folder + '/') + next;
        path = next;
    }
    // A loop of links: opening the word says so.
}

// Whether two names lead to one file, existing or not.
bool oneFile(const QByteArray &a, const QByteArray &b)
{
    const std::optional<FileIdentity> identity = fileIdentity(a);
    if (identity && identity == fileIdentity(b))
        return true;
    return canonicalName(a) == canonicalName(b);
}

// What bytes of a text output's file no listing or header holds: control
// bytes other than the line ends and tabs, or bytes that are not UTF-8.
// Empty when there are none among the bytes read.
QString notText(const QByteArray &head)
{
    for (int i = 0; i < head.size(); ++i) {
        const uchar c = uchar(head.at(i));
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
            return c == 0 ? QStringLiteral("a NUL byte at offset %1").arg(i)
                          : QStringLiteral("the control byte 0x%1 at offset %2").arg(c, 2, 16, QLatin1Char('0')).arg(i);
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(head);
    Q_UNUSED(decoded);
    if (decoder.hasError())
        return QStringLiteral("bytes that are not UTF-8");
    return QString();
}

// The first bytes of a file of `size` bytes, at most RecognisedPrefix of
// them: room for no more than the file holds, and none of it filled first.
QByteArray readPrefix(int fd, qint64 size)
{
    QByteArray head(qsizetype(qMin(size, RecognisedPrefix)), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < head.size()) {
        const ssize_t read = ::read(fd, head.data() + got, size_t(head.size() - got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            break;
        got += read;
    }
    head.truncate(got);
    return head;
}

// What an existing, non-empty output holds when it is not of the output's
// kind, as a diagnostic says it; empty when the output may be written.
QString heldSource(const OutputFile &output)
{
    if (output.direct || !output.recognises)
        return QString();
    const int fd = ::open(output.path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A file that exists but may not be read cannot be told to be of
        // the output's kind; any other failure, emptying it says.
        struct stat status;
        if ((errno == EACCES || errno == EPERM) && ::stat(output.path.constData(), &status) == 0
            && S_ISREG(status.st_mode) && status.st_size > 0)
            return QStringLiteral("bytes this user may not read");
        return QString();
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) {
        ::close(fd);
        return QString();
    }
    const QByteArray head = readPrefix(fd, status.st_size);
    ::close(fd);
    if (output.recognises(head, status.st_size))
        return QString();
    if (beginsXmlDocument(head))
        return QStringLiteral("an XML document");
    const QString bytes = notText(head);
    if (output.text && !bytes.isEmpty())
        return QStringLiteral("%1, which no listing or header has").arg(bytes);
    return QStringLiteral("%1 that %2 not %3")
        .arg(bytes.isEmpty() ? QStringLiteral("text") : QStringLiteral("bytes"),
             bytes.isEmpty() ? QStringLiteral("is") : QStringLiteral("are"), output.kind);
}

// The run's lock: the file its first regular output leads to, open and
// locked, and that output's name; kept on each file renamed over it.
struct RunLock {
    QByteArray path;
    int fd = -1;
};
RunLock runLock;

// Takes the run's lock on the file the name leads to, waiting for another
// run to let go of it. The lock is on the file, not the name: a run that
// waited may find the name now leads to the file that replaced the locked
// one, and locks that one in turn. Where the file cannot be opened there is
// nothing to lock: emptying it says what is wrong.
void lockOutput(const QByteArray &path)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, newFileMode());
        if (fd < 0 && errno == EACCES)
            fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        int locked;
        do
            locked = ::flock(fd, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        struct stat held;
        if (locked == 0 && ::fstat(fd, &held) == 0
            && fileIdentity(path) == FileIdentity{quint64(held.st_dev), quint64(held.st_ino)}) {
            runLock.path = path;
            runLock.fd = fd;
            return;
        }
        ::close(fd);
        if (locked != 0)
            return;
    }
}

// The temporary file being written, removed by a signal that ends the run.
volatile sig_atomic_t temporaryKept = 0;
char temporaryName[PATH_MAX + 16];

void removeTemporaryAndEnd(int signal)
{
    if (temporaryKept)
        ::unlink(temporaryName);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// The signals that end a run, held off while a temporary file is made,
// registered or renamed, so that it is never left behind.
sigset_t endingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGXFSZ);
    return set;
}

// Makes a temporary file beside the target, registered for removal.
int makeTemporary(QByteArray &name)
{
    const sigset_t set = endingSignals();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &set, &before);
    const int fd = ::mkstemp(name.data());
    const int error = errno;
    if (fd >= 0 && size_t(name.size()) < sizeof temporaryName) {
        std::memcpy(temporaryName, name.constData(), size_t(name.size()) + 1);
        temporaryKept = 1;
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return fd;
}

// Renames the temporary file over the target, or removes it; false with
// errno set when the rename fails (the file is then removed).
bool settleTemporary(const QByteArray &name, const QByteArray *target)
{
    const sigset_t set = endingSignals();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &set, &before);
    const bool renamed = target && ::rename(name.constData(), target->constData()) == 0;
    const int error = errno;
    if (!renamed)
        ::unlink(name.constData());
    temporaryKept = 0;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return renamed;
}

// Truncates the file and writes it in place, where no temporary file can be
// made beside it. A write that fails leaves it empty, never a part.
FileWrite writeInPlace(const QByteArray &path, const QByteArray &content)
{
    FileWrite write;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        write.failure = FileWrite::CannotOpen;
        write.reason = systemReason(errno);
        return write;
    }
    if (!writeAll(fd, content) || ::fsync(fd) != 0) {
        write.failure = FileWrite::CannotWrite;
        write.reason = systemReason(errno);
        if (::ftruncate(fd, 0) != 0) {
            // Nothing more can be done: the write has already failed.
        }
    }
    if (::close(fd) != 0 && write.failure == FileWrite::None) {
        write.failure = FileWrite::CannotWrite;
        write.reason = systemReason(errno);
    }
    return write;
}

// Writes a file that is not a regular one directly: a device, a FIFO, a
// descriptor.
FileWrite writeDirectly(const QByteArray &name, const QByteArray &content)
{
    FileWrite write;
    const int fd = ::open(name.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        write.failure = FileWrite::CannotOpen;
        write.reason = systemReason(errno);
        return write;
    }
    const bool written = writeAll(fd, content);
    const int error = errno;
    if (!written || ::close(fd) != 0) {
        if (!written)
            ::close(fd);
        write.failure = FileWrite::CannotWrite;
        write.reason = systemReason(written ? errno : error);
    }
    return write;
}

// Replaces a regular file, or makes a new one, through a temporary file in
// its folder: its mode and owner are kept. The file that replaces the one
// the run's lock is on takes the lock before it is renamed into place, so
// that the name never leads to an unlocked file while the run writes.
FileWrite replaceWhole(const QByteArray &path, const QByteArray &content)
{
    FileWrite write;
    const auto fail = [&write](FileWrite::Failure failure, int error) {
        write.failure = failure;
        write.reason = systemReason(error);
        return write;
    };
    struct stat status;
    const bool exists = ::stat(path.constData(), &status) == 0;
    // A loop of links leads to no file: renaming over the name would put a
    // file in the place of a link of the loop.
    if (!exists && errno == ELOOP)
        return fail(FileWrite::CannotOpen, ELOOP);
    if (exists && S_ISDIR(status.st_mode))
        return fail(FileWrite::CannotOpen, EISDIR);
    const QByteArray folder = folderOf(path);
    QByteArray temporary = folder + '.' + path.mid(folder.size()) + ".XXXXXX";
    const int fd = makeTemporary(temporary);
    if (fd < 0) {
        // A name at the length limit, a file system without a free inode, a
        // folder the user may not write: better written in place than left
        // stale. Where that cannot be opened either, the first reason is
        // the one to tell (a name that ends in '/': "Not a directory").
        const int temporaryError = errno;
        FileWrite inPlace = writeInPlace(path, content);
        if (inPlace.failure == FileWrite::CannotOpen)
            inPlace.reason = systemReason(temporaryError);
        return inPlace;
    }
    bool written = writeAll(fd, content) && ::fchmod(fd, exists ? status.st_mode & 07777 : newFileMode()) == 0;
    int error = errno;
    if (written && exists && ::fchown(fd, status.st_uid, status.st_gid) != 0) {
        // Only the owner's own files may change hands: the new file stays
        // the writer's where the system refuses.
    }
    const bool locking = runLock.fd >= 0 && runLock.path == path;
    const int lock = locking ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        // Nobody else knows the new file yet: its lock cannot be taken
        // only where the system has no locks, and then none is kept.
    }
    const bool closed = ::close(fd) == 0;
    if (written && !closed)
        error = errno;
    if (!written || !closed) {
        if (lock >= 0)
            ::close(lock);
        settleTemporary(temporary, nullptr);
        return fail(FileWrite::CannotWrite, error);
    }
    if (!settleTemporary(temporary, &path)) {
        if (lock >= 0)
            ::close(lock);
        // A file that cannot be renamed over (one mounted in its place) is
        // written where it is.
        return writeInPlace(path, content);
    }
    if (lock >= 0) {
        ::close(runLock.fd);
        runLock.fd = lock;
    }
    return write;
}

} // namespace

std::optional<FileIdentity> fileIdentity(const QByteArray &name)
{
    struct stat status;
    if (name.isEmpty() || ::stat(name.constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity{quint64(status.st_dev), quint64(status.st_ino)};
}

FileRead contentRead(const QByteArray &content, qint64 maxSize)
{
    FileRead read;
    read.size = content.size();
    if (content.size() > maxSize)
        read.failure = FileRead::TooLarge;
    else
        read.content = content;
    return read;
}

FileRead readFile(const QByteArray &name, qint64 maxSize)
{
    FileRead read;
    const int fd = name.isEmpty() ? -1 : ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        read.failure = FileRead::CannotOpen;
        read.reason = systemReason(name.isEmpty() ? ENOENT : errno);
        return read;
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > maxSize) {
        read.failure = FileRead::TooLarge;
        read.size = status.st_size;
        ::close(fd);
        return read;
    }
    // One byte more than the most that is taken tells a file too large.
    QByteArray content;
    if (S_ISREG(status.st_mode))
        content.reserve(qsizetype(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            read.failure = FileRead::CannotOpen;
            read.reason = systemReason(errno);
            ::close(fd);
            return read;
        }
        if (got == 0)
            break;
        // Grown by doubling, but never past the bound: an endless file
        // takes no more memory than the largest one taken.
        const qint64 taken = qMin<qint64>(got, maxSize + 1 - content.size());
        if (content.size() + taken > content.capacity())
            content.reserve(qsizetype(qMin<qint64>(qMax<qint64>(2 * content.capacity(), content.size() + taken), maxSize + 1)));
        content.append(buffer, qsizetype(taken));
        if (content.size() > maxSize) {
            read.failure = FileRead::TooLarge;
            read.size = S_ISREG(status.st_mode) ? qint64(status.st_size) : -1;
            ::close(fd);
            return read;
        }
    }
    ::close(fd);
    read.content = content;
    read.size = content.size();
    return read;
}

std::optional<OutputRefusal> refusedOutputs(QList<OutputFile> &outputs, const QList<QByteArray> &inputs)
{
    for (OutputFile &output : outputs)
        resolveOutput(output);
    for (int i = 0; i < outputs.size(); ++i) {
        const OutputFile &output = outputs.at(i);
        const auto same = [&output](const QByteArray &other) {
            return OutputRefusal{output.word, QStringLiteral("'%1' and '%2' are one file: nothing is written")
                                                  .arg(displayName(output.word), displayName(other))};
        };
        for (const QByteArray &input : inputs) {
            if (!input.isEmpty() && oneFile(output.path, input))
                return same(input);
        }
        for (int j = i + 1; j < outputs.size(); ++j) {
            if (oneFile(output.path, outputs.at(j).path))
                return same(outputs.at(j).word);
        }
    }
    for (const OutputFile &output : std::as_const(outputs)) {
        const QString held = heldSource(output);
        if (!held.isEmpty()) {
            const bool document = held == QLatin1String("an XML document");
            QString detail = QStringLiteral("the %1 '%2' holds %3; an output never replaces %4")
                                 .arg(output.role, displayName(output.word), held,
                                      document ? QStringLiteral("one") : QStringLiteral("such a file"));
            if (!output.hint.isEmpty())
                detail += QStringLiteral(" (%1)").arg(output.hint);
            return OutputRefusal{output.word, detail};
        }
    }
    return std::nullopt;
}

FileWrite emptyOutputs(const QList<OutputFile> &outputs, const OutputFile **failed)
{
    for (const OutputFile &output : outputs) {
        if (output.direct || output.word.isEmpty())
            continue;
        if (runLock.fd < 0)
            lockOutput(output.path);
        break;
    }
    // A signal that ends the run waits until all are empty: it never finds
    // an old listing beside an empty image.
    const sigset_t set = endingSignals();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &set, &before);
    FileWrite emptied;
    for (const OutputFile &output : outputs) {
        if (output.direct)
            continue;
        emptied = writeOutput(output, QByteArray());
        if (emptied.failure != FileWrite::None) {
            if (failed)
                *failed = &output;
            break;
        }
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return emptied;
}

void releaseOutputs()
{
    if (runLock.fd >= 0)
        ::close(runLock.fd);
    runLock = RunLock();
}

FileWrite writeOutput(const OutputFile &output, const QByteArray &content)
{
    if (output.word.isEmpty()) {
        FileWrite write;
        write.failure = FileWrite::CannotOpen;
        write.reason = systemReason(ENOENT);
        return write;
    }
    if (output.direct)
        return writeDirectly(output.word, content);
    return replaceWhole(output.path, content);
}

void prepareOutputSignals()
{
    ::signal(SIGPIPE, SIG_IGN);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGXFSZ}) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            continue; // ignored by whoever started the run (nohup): stays so
        action = {};
        action.sa_handler = removeTemporaryAndEnd;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

bool beginsXmlDocument(const QByteArray &head)
{
    const auto starts = [&head](const char *bytes, int length) { return head.startsWith(QByteArray(bytes, length)); };
    // The encoding, by the byte order mark or, without one, by where the
    // zero bytes around the first '<' lie.
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    if (starts("\0\0\xFE\xFF", 4) || starts("\0\0\0<", 4))
        encoding = QStringConverter::Utf32BE;
    else if (starts("\xFF\xFE\0\0", 4) || starts("<\0\0\0", 4))
        encoding = QStringConverter::Utf32LE;
    else if (starts("\xFE\xFF", 2) || starts("\0<", 2))
        encoding = QStringConverter::Utf16BE;
    else if (starts("\xFF\xFE", 2) || starts("<\0", 2))
        encoding = QStringConverter::Utf16LE;
    QStringDecoder decoder(encoding);
    QString text = decoder.decode(head.left(256));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    qsizetype first = 0;
    while (first < text.size() && QStringLiteral(" \t\r\n").contains(text.at(first)))
        ++first;
    if (first + 1 >= text.size() || text.at(first) != u'<')
        return false;
    const QChar next = text.at(first + 1);
    return next == u'?' || next == u'!' || next == u'_' || next == u':' || next.isLetter();
}

bool isSpecialFile(const QByteArray &name)
{
    struct stat status;
    return !name.isEmpty() && ::stat(name.constData(), &status) == 0 && !S_ISREG(status.st_mode);
}

QString displayName(const QByteArray &name)
{
    return QString::fromUtf8(name);
}
