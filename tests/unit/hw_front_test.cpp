// hwcompile's compilation in memory, which the fuzzer runs, is the program's
// own: for every kind of document, one that compiles and each way one
// fails, it says what a run of hwcompile says that names the document
// "document.xml" and the memory map "ble.mem", returns its exit status, and
// makes the block that run writes (none after a failure).
#include "runhwcompile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty, which lets the test treat an absent block.bin like
// an empty block.
QByteArray fileContent(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs it; a failure here leaves this helper, not the test that
// called it.
void writeFile(const QString &name, const QByteArray &content)
{
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

const QByteArray map = "<memory><segment name=\"xdata\" address=\"0x0000\" size=\"3500\"/></memory>\n";

struct Row {
    const char *name;
    QByteArray document;
    QByteArray memoryMap; // null: no memory map word
    bool strict;
    int status;
};

TEST(CompileHw, TheCompilationInMemoryIsTheRunsOwn)
{
    const QByteArray hardware = fileContent(QStringLiteral(BLE_SOURCE_DIR "/examples/hardware.xml"));
    const QByteArray config = fileContent(QStringLiteral(BLE_SOURCE_DIR "/examples/config.xml"));
    // An example that could not be read would otherwise run as an empty document and fail far from
    // the cause.
    ASSERT_FALSE(hardware.isEmpty());
    ASSERT_FALSE(config.isEmpty());
    // The second and third rows differ in strict alone: the same warning gives status 0 without it
    // and 1 with it.
    const Row rows[] = {
        {"a hardware document", hardware, QByteArray(), false, 0},
        {"a hardware document, warned of the memory map", hardware, map, false, 0},
        {"the same refused under --strict", hardware, map, true, 1},
        {"a config document", config, map, false, 0},
        {"a config document without its memory map", config, QByteArray(), false, 1},
        {"a memory map that is not XML", config, "<memory>", false, 1},
        {"a memory map without xdata, warned of", config, "<memory/>", false, 0},
        {"a document that is not XML", "<config><connections value='2'>", map, false, 1},
        {"an invalid value", "<config><connections value='9'/></config>", map, false, 1},
        {"a handler's error", "<hardware><usart channel='9'/></hardware>", QByteArray(), false, 1},
        {"an unknown root", "<gatt/>", map, false, 1},
        {"a document too large", QByteArray(2 * 1024 * 1024, ' '), map, false, 1},
    };
    const QString here = QDir::currentPath();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // The run gets relative names, so its messages say "document.xml" and not a temporary
        // path, as the compilation in memory does.
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        writeFile(QStringLiteral("document.xml"), row.document);
        // The order is document, block, then the memory map if there is one; --strict goes in
        // front of them.
        QList<QByteArray> words{"document.xml", "block.bin"};
        if (!row.memoryMap.isNull()) {
            writeFile(QStringLiteral("ble.mem"), row.memoryMap);
            words << "ble.mem";
        }
        if (row.strict)
            words.prepend("--strict");
        Console byFiles;
        byFiles.keep = true;
        EXPECT_EQ(runHwcompile("hwcompile", "1", words, byFiles), row.status);

        // The names must equal the words given to the run, since the messages quoting them are
        // compared below. Without a memory map both of its fields stay unset.
        HwSources sources;
        sources.document = row.document;
        sources.inputName = QStringLiteral("document.xml");
        if (!row.memoryMap.isNull()) {
            sources.memoryMap = row.memoryMap;
            sources.memoryMapName = QStringLiteral("ble.mem");
        }
        Console inMemory;
        inMemory.keep = true;
        QByteArray block;
        EXPECT_EQ(compileInMemory("hwcompile", sources, row.strict, inMemory, block), row.status);
        EXPECT_EQ(inMemory.output, byFiles.output);
        EXPECT_EQ(inMemory.errors, byFiles.errors);
        EXPECT_EQ(block, fileContent(QStringLiteral("block.bin")));
        // The comparison above also holds when both blocks are empty, so this one demands bytes
        // after a success and none after a failure.
        EXPECT_EQ(block.isEmpty(), row.status != 0);
        // Goes back before dir is destroyed at the end of the round, because some systems refuse
        // to remove the current directory.
        ASSERT_TRUE(QDir::setCurrent(here));
    }
}

} // namespace
