#include "files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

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

// The file a name leads to when it is a link; the name itself otherwise, or
// when there is no file yet.
QByteArray linkTarget(const QByteArray &name)
{
    struct stat status;
    if (::lstat(name.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
        return name;
    char *resolved = ::realpath(name.constData(), nullptr);
    if (!resolved)
        return name;
    const QByteArray target(resolved);
    std::free(resolved);
    return target;
}

// The permissions a new file gets: read and write for all, less the umask.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

std::optional<FileIdentity> fileIdentity(const QByteArray &name)
{
    struct stat status;
    if (name.isEmpty() || ::stat(name.constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity{quint64(status.st_dev), quint64(status.st_ino)};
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

FileWrite replaceFile(const QByteArray &name, const QByteArray &content)
{
    FileWrite write;
    const auto fail = [&write](FileWrite::Failure failure, int error) {
        write.failure = failure;
        write.reason = systemReason(error);
        return write;
    };
    if (name.isEmpty())
        return fail(FileWrite::CannotOpen, ENOENT);
    const QByteArray target = linkTarget(name);
    struct stat status;
    const bool exists = ::stat(target.constData(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        const int fd = ::open(target.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0)
            return fail(FileWrite::CannotOpen, errno);
        const bool written = writeAll(fd, content);
        const int error = errno;
        if (!written) {
            ::close(fd);
            return fail(FileWrite::CannotWrite, error);
        }
        if (::close(fd) != 0)
            return fail(FileWrite::CannotWrite, errno);
        return write;
    }

    const int slash = int(target.lastIndexOf('/'));
    const QByteArray folder = slash < 0 ? QByteArray() : target.left(slash + 1);
    QByteArray temporary = folder + '.' + target.mid(slash + 1) + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return fail(FileWrite::CannotOpen, errno);
    const bool written = writeAll(fd, content) && ::fchmod(fd, exists ? status.st_mode & 07777 : newFileMode()) == 0;
    int error = errno;
    const bool closed = ::close(fd) == 0;
    if (written && !closed)
        error = errno;
    if (!written || !closed) {
        ::unlink(temporary.constData());
        return fail(FileWrite::CannotWrite, error);
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        error = errno;
        ::unlink(temporary.constData());
        return fail(FileWrite::CannotOpen, error);
    }
    return write;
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
