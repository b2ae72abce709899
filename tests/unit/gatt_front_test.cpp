// The gattcompile driver run in process: a whole compilation, with its files,
// that returns its exit status instead of ending the process.
#include "compilegatt.h"

#include <QDir>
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
int compile(const QStringList &words, Console *kept = nullptr)
{
    QList<QByteArray> arguments;
    for (const QString &word : words)
        arguments.append(word.toLocal8Bit());
    Console console;
    console.keep = true;
    const int status = runGattcompile("gattcompile", "1", arguments, console);
    if (kept)
        *kept = console;
    return status;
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

// The compilation in memory, which the fuzzer runs, is the program's own:
// for a description that compiles, one that fails in its reading, one that
// fails in its image (a blob too large) and one whose header fails, it says
// the same as a run of gattcompile that names the description "gatt.xml"
// and the block "config.bin", and makes the bytes that run writes (none
// after a failure).
TEST(CompileGatt, TheCompilationInMemoryIsTheRunsOwn)
{
    const QByteArray example = fileContent(QStringLiteral(BLE_SOURCE_DIR "/examples/gatt.xml"));
    const struct {
        const char *name;
        QByteArray description;
        QByteArray blob;
        int status;
    } rows[] = {
        {"compiles", example, QByteArray(), 0},
        {"fails in its reading", "<gatt><service uuid='12345'/></gatt>", QByteArray(), 1},
        {"fails in its image", example, QByteArray(0x9000, 'b'), 1},
        {"fails in its header",
         "<gatt><service uuid='1800'>"
         "<characteristic uuid='2a00' id='a-b'><properties read='true'/><value>61</value></characteristic>"
         "<characteristic uuid='2a01' id='a_b'><properties read='true'/><value>61</value></characteristic>"
         "</service></gatt>",
         QByteArray(), 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        writeFile("gatt.xml", row.description);
        writeFile("config.bin", configBlock());
        writeFile("blob.bin", row.blob);
        Console byFiles;
        const int status = compile({"--header", "gatt.h", "--", "gatt.xml", "out.bin", "", "list.txt", "config.bin",
                                    row.blob.isEmpty() ? "0" : "blob.bin"},
                                   &byFiles);
        EXPECT_EQ(status, row.status);

        GattSources sources;
        sources.description = row.description;
        sources.inputName = QStringLiteral("gatt.xml");
        sources.configBlock = configBlock();
        sources.budget = true;
        sources.configName = QStringLiteral("config.bin");
        sources.databaseTop = 0x1F800 - 32;
        sources.header = true;
        Console inMemory;
        inMemory.keep = true;
        GattBuild build;
        EXPECT_EQ(compileDescription(sources, false, inMemory, {row.blob}, build), status);
        EXPECT_EQ(inMemory.output, byFiles.output);
        EXPECT_EQ(inMemory.errors, byFiles.errors);
        EXPECT_EQ(build.output, fileContent("out.bin"));
        EXPECT_EQ(build.listing, fileContent("list.txt"));
        EXPECT_EQ(build.header, fileContent("gatt.h"));
    }
    EXPECT_TRUE(QDir::setCurrent(QStringLiteral(BLE_SOURCE_DIR)));
}

} // namespace
