/*
 * Gives the runs paths in one temporary folder shared by the whole process, and builds two fixed
 * inputs. scratchPath makes the folder on its first call and returns an encoded path, which
 * putFile and takeFile decode again. Failing to make the folder or to write a file aborts, while a
 * file that cannot be opened for reading comes back as a null array.
 */
#include "scratch.h"

#include "configblock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

const QTemporaryDir &scratch()
{
    // Built on the first call only; its destructor removes the folder at a normal exit.
    static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                       ? QStringLiteral("/dev/shm/ble-fuzz-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/ble-fuzz-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder for the runs' files\n");
        std::abort();
    }
    return dir;
}

} // namespace

QByteArray scratchPath(const char *name)
{
    return QFile::encodeName(scratch().filePath(QString::fromLatin1(name)));
}

void putFile(const QByteArray &path, const QByteArray &content)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.constData());
        std::abort();
    }
}

QByteArray takeFile(const QByteArray &path)
{
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray givenConfigBlock()
{
    // 00*21, script time-out 1000, PS store pages and packet buffers to be
    // filled in, 1 connection, core RAM end 0x0DAC, no flag, the marker.
    QByteArray block(ConfigBlock::Size, '\0');
    // Two-byte numbers have the low byte first: E8 03 is 0x03E8, or 1000. The casts avoid a
    // narrowing error where char is signed.
    const char tail[] = {char(0xE8), 0x03, 0x00, 0x00, 0x01, char(0xAC), 0x0D, 0x00, 0x37, 0x00, char(0xBF)};
    // Overwrites as many bytes as it puts in, so the block keeps its size.
    block.replace(ConfigBlock::ScriptTimeout, int(sizeof tail), tail, int(sizeof tail));
    return block;
}

QByteArray exampleMemoryMap()
{
    return "<memory>\n"
           "    <segment name=\"code\" address=\"0x0000\" size=\"98304\"/>\n"
           "    <segment name=\"xdata\" address=\"0x0000\" size=\"3500\"/>\n"
           "</memory>\n";
}
