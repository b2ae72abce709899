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

// A refused output's file is named an XML document by its first bytes
// only: the markup's start, in any of the encodings a document may have.
TEST(BeginsXmlDocument, ByTheFirstBytes)
{
    const auto utf16 = [](const QString &text, bool little) {
        QByteArray bytes;
        for (QChar c : text) {
            const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
            bytes.append(little ? low : high);
            bytes.append(little ? high : low);
        }
        return bytes;
    };
    const struct {
        const char *name;
        QByteArray head;
        bool document;
    } rows[] = {
        {"an element", "<gatt>", true},
        {"a declaration after white space", " \r\n\t<?xml version='1.0'?><gatt/>", true},
        {"a comment", "<!-- a -->", true},
        {"a byte order mark", "\xEF\xBB\xBF<config/>", true},
        {"UTF-16, little end first, with its mark", "\xFF\xFE" + utf16(QStringLiteral("<gatt/>"), true), true},
        {"UTF-16, big end first, without one", utf16(QStringLiteral("<gatt/>"), false), true},
        {"UTF-32, little end first", QByteArray("<\0\0\0g\0\0\0", 8), true},
        {"a listing", "level 3\n", false},
        {"a less-than sign and a digit", "<3 is a heart", false},
        {"a configuration block", QByteArray(32, '\0'), false},
        {"a header", "/* Attribute handles */\n", false},
        {"nothing", "", false},
        {"white space only", "  \n", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(beginsXmlDocument(row.head), row.document);
    }
}

} // namespace
