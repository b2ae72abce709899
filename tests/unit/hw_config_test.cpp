/*
 * Checks how a <config> document and its memory map become the bytes of a ProjectConfigBlock, and
 * what is reported when that fails. compile() writes the map to a temporary file, wraps the given
 * children in a <config> root and hands both to compileConfig; the tests then look at the
 * ConfigRun it returns. After a success they compare the block's bytes, after a failure the fields
 * of the error in its status. One check goes round the helper and calls readMemoryMap directly, to
 * have a block without a file name.
 */
#include "projectconfig.h"

#include "loaded.h"
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The code segment stands first with another size, so a reader that took the first segment would
// store 9. The size wanted, 3500, is 0x0DAC and appears in the blocks low byte first, as AC 0D.
const char memoryMap[] = "<map><segment name=\"code\" size=\"9\"/><segment name=\"xdata\" size=\"3500\"/></map>";

// A config document with the given children, compiled against a memory map
// with the given text (none: no file at that name).
struct ConfigRun {
    // Once compile() has returned, memoryMapFile still holds the path, but the file went with its
    // temporary directory: the path serves for comparing names, not for opening.
    ProjectConfigBlock block;
    ConfigReading reading;
    Status status;
};

// A null map sets the path but creates no file, which fails on opening; an empty string creates an
// empty file, which fails on parsing.
ConfigRun compile(const char *children, const char *map = memoryMap)
{
    QTemporaryDir directory;
    EXPECT_TRUE(directory.isValid());
    ConfigRun run;
    run.block.memoryMapFile = directory.filePath(QStringLiteral("ble.mem"));
    if (map) {
        // Local to this branch, so that its destructor flushes and closes the file before
        // compileConfig reads it. In a wider scope the text could still sit in the buffer.
        QFile file(run.block.memoryMapFile);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(map);
    }
    XmlDocument document;
    EXPECT_TRUE(setContent(document, QStringLiteral("<config>") + QString::fromUtf8(children) + QStringLiteral("</config>")));
    run.status = compileConfig(run.block, document, run.reading);
    return run;
}

std::string hex(const QByteArray &bytes)
{
    return bytes.toHex(' ').toUpper().toStdString();
}

TEST(CompileConfig, FillsTheBlockFromTheMapAndTheElements)
{
    // Without children the timeout is E8 03, or 0x03E8 = 1000, and the connections byte 00. In the
    // second row "010" is octal and gives 08. In the third, "abc" turns the timeout into 00 00
    // instead of leaving the default of 1000.
    const struct {
        const char *children;
        const char *block;
    } cases[] = {
        {"", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 E8 03 00 00 00 AC 0D 00 37 00 BF"},
        {"<script/><watchdog/><manual_confirm/><connections value=\"010\"/><script_timeout value=\"65535\"/>"
         "<throughput optimize=\"power\"/><throughput optimize=\"balanced\"/><throughput optimize=\"performance\"/>",
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF FF 00 00 08 AC 0D 1F 37 00 BF"},
        // A later value replaces an earlier one; text that is no number counts as 0.
        {"<connections value=\"0x8\"/><connections value=\"2\"/><script_timeout/><script_timeout value=\"abc\"/>",
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 AC 0D 00 37 00 BF"},
    };
    for (const auto &c : cases) {
        const ConfigRun run = compile(c.children);
        // The streamed text is evaluated only when the assertion fails, so error() is not asked of
        // a successful status.
        ASSERT_TRUE(run.status) << c.children << ": " << run.status.error().text.toStdString();
        EXPECT_EQ(hex(run.block.bytes), c.block) << c.children;
    }
}

// Invalid values are said on standard output with a line end; an unknown
// child on standard error without one. Each error names its node.
TEST(CompileConfig, ReturnsItsErrorsAboutTheElement)
{
    // 257 cut to a byte would be 1 and pass, so the range must be checked on the whole number. A
    // missing connections value counts as 0 and is refused, though 0 is a valid script timeout.
    // Case matters in Power and Script. Comments, texts and CDATA sections leave the message
    // without a name, while element holds one such as #comment.
    const struct {
        const char *children;
        const char *message;
        Error::Stream stream;
        const char *element;
    } cases[] = {
        {"<connections value=\"9\"/>", "Invalid connections value, Must be between 1 - 8\n", Error::StandardOutput,
         "connections"},
        {"<connections/>", "Invalid connections value, Must be between 1 - 8\n", Error::StandardOutput, "connections"},
        {"<connections value=\"257\"/>", "Invalid connections value, Must be between 1 - 8\n", Error::StandardOutput,
         "connections"},
        {"<script/><watchdog/><connections value=\"0\"/>", "Invalid connections value, Must be between 1 - 8\n",
         Error::StandardOutput, "connections"},
        {"<throughput/>", "Invalid throughput optimization parameter, must be: power, balanced or performance\n",
         Error::StandardOutput, "throughput"},
        {"<throughput optimize=\"Power\"/>",
         "Invalid throughput optimization parameter, must be: power, balanced or performance\n", Error::StandardOutput,
         "throughput"},
        {"<script_timeout value=\"65536\"/>", "Invalid script timeout value, must be between 0x0 - 0xffff\n",
         Error::StandardOutput, "script_timeout"},
        {"<script_timeout value=\"-1\"/>", "Invalid script timeout value, must be between 0x0 - 0xffff\n",
         Error::StandardOutput, "script_timeout"},
        {"<script/><Script/>", "Unknown element:Script", Error::StandardError, "Script"},
        {"<!-- a note -->", "Unknown element:", Error::StandardError, "#comment"},
        {"<script/>text", "Unknown element:", Error::StandardError, "#text"},
        {"<![CDATA[<script/>]]>", "Unknown element:", Error::StandardError, "#cdata-section"},
    };
    for (const auto &c : cases) {
        const ConfigRun run = compile(c.children);
        ASSERT_FALSE(run.status) << c.children;
        EXPECT_EQ(run.status.error().text.toStdString(), c.message) << c.children;
        EXPECT_EQ(run.status.error().stream, c.stream) << c.children;
        EXPECT_EQ(run.status.error().element.toStdString(), c.element) << c.children;
    }
}

// The memory map is read before any element, so its errors come first.
// They concern the file, whatever its name: the messages call it ble.mem,
// the diagnostics name the file itself, at the place the XML reader gives.
TEST(CompileConfig, ReturnsMemoryMapErrorsAboutTheFile)
{
    // The segment's start tag takes 31 characters and </map> another 6, so the mismatch is placed
    // at column 37, the end of the closing tag. Without a file there is no place to give, and both
    // numbers are 0.
    const struct {
        const char *map;
        const char *message;
        const char *detail;
        int line;
        int column;
    } cases[] = {
        {nullptr, "Unable to open: ble.mem", "cannot open the memory map: No such file or directory", 0, 0},
        {"<map>\n<segment name=\"xdata\" size=\"1\"></map>", "Parsing ble.mem failed\n",
         "the memory map is not well-formed XML: Opening and ending tag mismatch.", 2, 37},
        {"", "Parsing ble.mem failed\n", "the memory map is not well-formed XML: Premature end of document.", 1, 0},
    };
    for (const auto &c : cases) {
        // The value 9 is an error too: were the elements handled first, these rows would report
        // connections instead.
        const ConfigRun run = compile("<connections value=\"9\"/>", c.map);
        ASSERT_FALSE(run.status) << (c.map ? c.map : "no map");
        const Error &error = run.status.error();
        EXPECT_EQ(error.text.toStdString(), c.message);
        EXPECT_EQ(error.stream, Error::StandardError);
        EXPECT_TRUE(error.element.isEmpty());
        EXPECT_EQ(error.file, run.block.memoryMapFile);
        EXPECT_EQ(error.detail.toStdString(), c.detail);
        EXPECT_EQ(error.line, c.line) << c.detail;
        EXPECT_EQ(error.column, c.column) << c.detail;
    }

    // No third word on the command line: no name, nothing to open; the
    // diagnostic speaks of the command line.
    ProjectConfigBlock block;
    ConfigReading reading;
    // With no path in the block, the error takes its file from the program's name.
    reading.program = QStringLiteral("hwcompile");
    const Status unnamed = readMemoryMap(block, reading);
    ASSERT_FALSE(unnamed);
    EXPECT_EQ(unnamed.error().text.toStdString(), "Unable to open: ble.mem");
    EXPECT_EQ(unnamed.error().file.toStdString(), "hwcompile");
}

TEST(ReadMemoryMap, TakesTheLastXdataSegmentInDecimal)
{
    // A size in hexadecimal counts as 0, and so does an xdata segment that is not a direct child
    // of the root. 70000 exceeds 16 bits and keeps its low ones: 70000 - 65536 = 4464.
    const struct {
        const char *map;
        int coreRamEnd;
    } cases[] = {
        {"<map><segment name=\"xdata\" size=\"3500\"/></map>", 3500},
        {"<map><segment name=\"data\" size=\"3500\"/></map>", 0},
        {"<map><segment name=\"xdata\" size=\"0x100\"/></map>", 0},
        {"<map><segment name=\"xdata\" size=\"5\"/><segment name=\"xdata\" size=\"70000\"/></map>", 70000 & 0xFFFF},
        {"<map><group><segment name=\"xdata\" size=\"9\"/></group></map>", 0},
    };
    for (const auto &c : cases) {
        const ConfigRun run = compile("", c.map);
        ASSERT_TRUE(run.status) << c.map;
        // Without the casts a byte such as 0xAC would be negative where char is signed, and its
        // sign bits would spoil the combined value.
        EXPECT_EQ(quint8(run.block.bytes[ConfigBlock::CoreRamEnd]) | quint8(run.block.bytes[ConfigBlock::CoreRamEnd + 1]) << 8,
                  c.coreRamEnd)
            << c.map;
    }
}

} // namespace
