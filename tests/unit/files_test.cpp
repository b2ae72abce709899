// A compilation or a decoder run in memory refuses the same files as one
// that reads them: contentRead gives what readFile gives for a regular file
// of the same bytes, at the bound and either side of it.
#include "files.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ContentRead, IsWhatReadingTheFileGives)
{
    constexpr qint64 bound = 32;
    const QByteArray contents[] = {QByteArray(), QByteArray("\0ab", 3), QByteArray(bound - 1, 'x'),
                                   QByteArray(bound, 'y'), QByteArray(bound + 1, 'z'), QByteArray(4096, 'w')};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QByteArray &content : contents) {
        SCOPED_TRACE(content.size());
        const QString name = dir.filePath(QStringLiteral("file.bin"));
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(content), content.size());
        file.close();
        const FileRead fromFile = readFile(QFile::encodeName(name), bound);
        const FileRead fromMemory = contentRead(content, bound);
        EXPECT_EQ(fromMemory.failure, fromFile.failure);
        EXPECT_EQ(fromMemory.size, fromFile.size);
        EXPECT_EQ(fromMemory.content, fromFile.content);
        EXPECT_EQ(fromMemory.failure == FileRead::TooLarge, content.size() > bound);
    }
}

} // namespace
