#include "files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <QFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <csignal>

#include <fcntl.h>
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

// Whether a name lies in the system's descriptor or device folders, where a
// link names an open descriptor (/dev/stdout, /proc/self/fd/1) rather than
// a file to replace.
bool descriptorName(const QByteArray &name)
{
    return name.startsWith("/proc/") || name.startsWith("/dev/");
}

// Finds where an output's bytes go: the file its links lead to at the start
// of the run (a dangling link's target is made), or the word itself, written
// directly, for a device, a FIFO or a descriptor.
void resolveOutput(OutputFile &output)
{
    output.path = output.word;
    output.direct = false;
    QByteArray path = output.word;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status;
        if (::lstat(path.constData(), &status) != 0) {
            output.path = path;
            return;
        }
        if (!S_ISLNK(status.st_mode)) {
            output.path = path;
            output.direct = !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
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
        if (descriptorName(folder + '/') || descriptorName(next)) {
            output.path = output.word;
            output.direct = true;
            return;
        }
        path = next;
    }
    // A loop of links: opening the word says so.
    output.path = output.word;
}

// Whether two names lead to one file, existing or not.
bool oneFile(const QByteArray &a, const QByteArray &b)
{
    const std::optional<FileIdentity> identity = fileIdentity(a);
    if (identity && identity == fileIdentity(b))
        return true;
    return canonicalName(a) == canonicalName(b);
}

// Whether the file holds a whole, well-formed XML document, as the compilers
// read one. No image, block, listing or header that the tool chain writes
// can pass: a block and an image hold bytes that XML refuses (a NUL, the
// fill bytes FF, the RAM base's control byte), a header begins with a
// comment, and the last line of a listing ends in a handle number, which a
// document can neither end with nor leave inside an unclosed element.
bool holdsXmlDocument(QIODevice &file, qint64 size)
{
    // Most outputs are told at their first bytes: a document begins, after
    // a byte order mark and white space, with '<' (in UTF-16 or UTF-32 with
    // zero bytes around it).
    const QByteArray head = file.peek(64);
    qsizetype first = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (first < head.size() && QByteArray(" \t\r\n").contains(head.at(first)))
        ++first;
    const bool wide = head.startsWith("\xFE\xFF") || head.startsWith("\xFF\xFE") || head.startsWith(QByteArray("\0", 1));
    if (!wide && (first >= head.size() || head.at(first) != '<') && !(head.size() > 1 && head.at(1) == 0))
        return false;
    QXmlStreamReader reader(&file);
    bool element = false;
    qint64 text = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        element = element || reader.isStartElement();
        // Entities that expand far beyond the file are a document's, never
        // an output's: no need to expand them all.
        text += reader.text().size();
        if (text > 2 * size + (qint64(1) << 20))
            return element;
    }
    return element && !reader.hasError();
}

// What bytes of a text output's file no listing or header holds: control
// bytes other than the line ends and tabs, or bytes that are not UTF-8.
// Empty when there are none among the first megabyte.
QString notText(QIODevice &file)
{
    const QByteArray head = file.read(qint64(1) << 20);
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

// What an existing, non-empty output holds that no output may replace, as
// a diagnostic says it; empty when the output may be written.
QString heldSource(const OutputFile &output)
{
    if (output.direct)
        return QString();
    const int fd = ::open(output.path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QString();
    QFile file;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QString();
    }
    if (holdsXmlDocument(file, status.st_size))
        return QStringLiteral("an XML document");
    if (output.text && file.seek(0)) {
        const QString bytes = notText(file);
        if (!bytes.isEmpty())
            return QStringLiteral("%1, which no listing or header has").arg(bytes);
    }
    return QString();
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
// its folder: its mode and owner are kept.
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
    if (exists && S_ISDIR(status.st_mode))
        return fail(FileWrite::CannotOpen, EISDIR);
    const QByteArray folder = folderOf(path);
    QByteArray temporary = folder + '.' + path.mid(folder.size()) + ".XXXXXX";
    const int fd = makeTemporary(temporary);
    if (fd < 0) {
        // A name at the length limit, a file system without a free inode:
        // better written in place than left stale.
        if (errno == ENAMETOOLONG || errno == ENOSPC || errno == EDQUOT)
            return writeInPlace(path, content);
        return fail(FileWrite::CannotOpen, errno);
    }
    bool written = writeAll(fd, content) && ::fchmod(fd, exists ? status.st_mode & 07777 : newFileMode()) == 0;
    int error = errno;
    if (written && exists && ::fchown(fd, status.st_uid, status.st_gid) != 0) {
        // Only the owner's own files may change hands: the new file stays
        // the writer's where the system refuses.
    }
    const bool closed = ::close(fd) == 0;
    if (written && !closed)
        error = errno;
    if (!written || !closed) {
        settleTemporary(temporary, nullptr);
        return fail(FileWrite::CannotWrite, error);
    }
    if (!settleTemporary(temporary, &path))
        return fail(FileWrite::CannotOpen, errno);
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
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            continue; // ignored by whoever started the run (nohup): stays so
        action = {};
        action.sa_handler = removeTemporaryAndEnd;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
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
