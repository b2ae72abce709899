// The gattcompile driver run in process: a whole compilation, with its files,
// that returns its exit status instead of ending the process.
#include "compilegatt.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

QByteArray fileContent(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void writeFile(const QString &name, const QByteArray &content)
{
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A run of gattcompile with these words after the program name, in this
// process, its console kept.
int compile(const QStringList &words)
{
    QList<QByteArray> arguments;
    for (const QString &word : words)
        arguments.append(word.toLocal8Bit());
    Console console;
    console.keep = true;
    return runGattcompile("gattcompile", "1", arguments, console);
}

// A project configuration block: core RAM end 3500, one connection.
QByteArray configBlock()
{
    return QByteArray::fromHex("000000000000000000000000000000000000000000" "e803" "000000" "ac0d" "00" "3700bf");
}

// Nothing of one compilation outlives it: the example description compiled
// twice in one process, with its listing and configuration block, gives the
// same files both times, and a failed run between them changes nothing.
TEST(CompileGatt, TheSameDescriptionTwiceInOneProcessGivesTheSameBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString example = QStringLiteral(BLE_SOURCE_DIR "/examples/gatt.xml");
    writeFile(dir.filePath("config.bin"), configBlock());
    writeFile(dir.filePath("bad.xml"), "<gatt><service uuid='12345'/></gatt>");

    const auto run = [&](const QString &tag) {
        return compile({example, dir.filePath(tag + ".bin"), "1f800", dir.filePath(tag + ".txt"),
                        dir.filePath("config.bin")});
    };
    ASSERT_EQ(run("first"), 0);
    EXPECT_EQ(compile({dir.filePath("bad.xml"), dir.filePath("bad.bin")}), 1);
    EXPECT_EQ(fileContent(dir.filePath("bad.bin")), QByteArray());
    ASSERT_EQ(run("second"), 0);

    const QByteArray first = fileContent(dir.filePath("first.bin"));
    EXPECT_GT(first.size(), 100);
    EXPECT_EQ(first, fileContent(dir.filePath("second.bin")));
    EXPECT_FALSE(fileContent(dir.filePath("first.txt")).isEmpty());
    EXPECT_EQ(fileContent(dir.filePath("first.txt")), fileContent(dir.filePath("second.txt")));
}

} // namespace
