#include "driver.h"

#include "configblock.h"
#include "files.h"
#include "hardwarelayout.h"
#include "hardwarecompiler.h"
#include "projectconfig.h"
#include "xmldocument.h"

#include <QFile>

#include <optional>

namespace {

// The names of the run's files, as the command line gives them: the files
// are opened by these bytes, whatever their encoding.
struct FileNames {
    QByteArray input;
    QByteArray output;
    QByteArray memoryMap;
};

// The memory map of a config document: its name as the messages give it
// (the third word; empty when none), the file to read, or its bytes when
// they are already read.
struct MemoryMap {
    QString name;
    QByteArray path;
    const QByteArray *content = nullptr;
};

// Writes a finished block, replacing the output whole: a build that reads
// it, or a second run that writes it, sees an empty or a complete block,
// never a part or a mix. A write that fails (a full disk, say) is an error:
// a firmware build must not go on with a missing block.
Status writeBlock(const QString &outputName, const OutputFile &output, const QByteArray &block)
{
    const FileWrite written = writeOutput(output, block);
    if (written.failure != FileWrite::None) {
        Error error = fileError("Unable to write:" + outputName.toLatin1() + '\n');
        error.file = outputName;
        error.detail = QStringLiteral("cannot write the block: %1").arg(written.reason);
        return error;
    }
    return {};
}

// A file that cannot be opened: the message as the format has it, the
// diagnostic with the file's name and the system's reason.
Error openError(const QString &program, const QString &name, const QString &role, const QString &reason)
{
    Error error = fileError("Unable to open:" + name.toLatin1() + '\n');
    if (name.isEmpty()) {
        error.file = program;
        error.detail = QStringLiteral("the %1 file name is empty").arg(role);
    } else {
        error.file = name;
        error.detail = QStringLiteral("cannot open the %1: %2").arg(role, reason);
    }
    return error;
}

// The output is the input or the memory map, by whatever name, or holds a
// source (the input and the output swapped): nothing is written, so that a
// mistaken command line destroys no file.
std::optional<Error> refusedOutput(QList<OutputFile> &outputs, const FileNames &names)
{
    const std::optional<OutputRefusal> refusal = refusedOutputs(outputs, {names.input, names.memoryMap});
    if (!refusal)
        return std::nullopt;
    Error error = fileError(QByteArray());
    error.file = displayName(refusal->word);
    error.detail = refusal->detail;
    return error;
}

// Whether the file is a block that hwcompile writes: a project
// configuration block closed by its marker, or a hardware block whose
// unused bytes hold the fill and whose lock byte has no bit but the debug
// lock cleared.
bool isHwcompileBlock(const QByteArray &head, qint64 size)
{
    if (size != head.size())
        return false;
    if (size == ConfigBlock::Size)
        return head.mid(ConfigBlock::Marker, ConfigBlock::MarkerLength)
               == QByteArray(ConfigBlock::MarkerBytes, ConfigBlock::MarkerLength);
    if (size != HardwareBlockSize || (quint8(head.at(LockBits)) | DebugUnlocked) != Unset)
        return false;
    for (int at = SettingsEnd; at < LockBits; ++at) {
        if (quint8(head.at(at)) != Unset)
            return false;
    }
    return true;
}

// A document that the XML reader refuses, at the place it gives.
Error parseError(const QString &inputName, const QString &message, const QString &detail, int line, int column)
{
    Error error = fileError("Parsing " + inputName.toLatin1() + " xml failed:" + message.toLatin1() + '\n');
    error.detail = detail;
    if (line > 0) {
        error.line = line;
        error.column = column;
    }
    return error;
}

// Whether anything of the run so far drew a warning: under strict, the
// block is then not written.
bool warned(const DocumentRun &run)
{
    return hasWarning(run.diagnostics) || hasWarning(run.commandLine);
}

Status compileHardwareDocument(const XmlDocument &document, const QString &inputName, DocumentRun &run, bool strict,
                               QByteArray &bytes)
{
    HardwareCompilation compilation;
    compilation.reading.file = inputName;
    const Status compiled = compileHardware(document, compilation);
    run.diagnostics += compilation.reading.diagnostics;
    // What the handlers said comes out before their error, in their order.
    run.said += compilation.console;
    if (!compiled)
        return compiled;
    if (strict && warned(run)) {
        run.refused = true;
        return {};
    }
    const HardwareBlock &block = compilation.block;
    bytes = QByteArray(reinterpret_cast<const char *>(block.data()), int(block.size()));
    return {};
}

Status compileConfigDocument(const XmlDocument &document, const QString &inputName, const MemoryMap &map,
                             DocumentRun &run, bool strict, QByteArray &bytes)
{
    ProjectConfigBlock block;
    block.memoryMapFile = map.name;
    ConfigReading reading;
    reading.program = run.program;
    reading.memoryMapPath = map.path;
    reading.memoryMapContent = map.content;
    reading.document.file = inputName;
    const Status compiled = compileConfig(block, document, reading);
    run.diagnostics += reading.document.diagnostics;
    run.diagnostics += reading.memoryMap.diagnostics;
    if (!compiled)
        return compiled;
    if (strict && warned(run)) {
        run.refused = true;
        return {};
    }
    bytes = block.bytes;
    return {};
}

// Compiles a document already read by its root element: "hardware" into
// the hardware configuration block, "config" into the project
// configuration block with the memory map. Leaves the block in bytes, or
// none after an error or when strict refuses the warnings.
Status compileContent(const QByteArray &content, const QString &inputName, const MemoryMap &map, bool strict,
                      DocumentRun &run, QByteArray &bytes)
{
    XmlDocument document;
    if (const std::optional<XmlLoadError> failed = loadXmlDocument(content, document))
        return parseError(inputName, failed->message,
                          failed->limit ? failed->message
                                        : QStringLiteral("not well-formed XML: %1").arg(diagnosticText(*failed)),
                          failed->place.line, failed->place.column);

    const XmlElement root = document.documentElement();
    const QString type = root.tagName();
    if (type == QLatin1String("hardware")) {
        if (!map.name.isEmpty())
            run.commandLine.append(diagnosticAt(Severity::Warning, map.name, XmlNode(),
                                                QStringLiteral("a hardware document reads no memory map: the third "
                                                               "word is not used")));
        return compileHardwareDocument(document, inputName, run, strict, bytes);
    }
    if (type == QLatin1String("config"))
        return compileConfigDocument(document, inputName, map, run, strict, bytes);
    Error error = errorAt(root, "Do not know how to parse document type:" + type.toLatin1() + '\n', Error::StandardError);
    error.detail = QStringLiteral("the root element <%1> is neither <hardware> nor <config>").arg(type);
    return error;
}

// Compiles the input as read from its file, or refuses it when it could
// not be read or is too large.
Status compileInput(const FileRead &input, const QString &inputName, const MemoryMap &map, bool strict,
                    DocumentRun &run, QByteArray &bytes)
{
    if (input.failure == FileRead::CannotOpen)
        return openError(run.program, inputName, QStringLiteral("input"), input.reason);
    if (input.failure == FileRead::TooLarge) {
        Error error = fileError("Too large file:" + inputName.toLatin1() + '\n');
        error.file = inputName;
        error.detail = QStringLiteral("larger than %1 bytes, the most a document may be").arg(MaxDocumentSize);
        return error;
    }
    return compileContent(input.content, inputName, map, strict, run, bytes);
}

Status compile(const QString &inputName, const QString &outputName, const QString &fwname, const FileNames &names,
               bool strict, DocumentRun &run)
{
    // The output is emptied first: after any failure below it is left empty
    // rather than holding a stale block. An empty name names no file; a
    // device or a FIFO is only written once, with the block; an output that
    // cannot be written fails here, before the input is read.
    if (outputName.isEmpty())
        return openError(run.program, outputName, QStringLiteral("output"), QString());
    OutputFile block;
    block.word = names.output;
    block.role = QStringLiteral("output");
    block.hint = QStringLiteral("are the input and the output swapped?");
    block.kind = QStringLiteral("a configuration or hardware block");
    block.recognises = isHwcompileBlock;
    QList<OutputFile> outputs{block};
    if (std::optional<Error> refused = refusedOutput(outputs, names))
        return *refused;
    const OutputFile &output = outputs.first();
    if (const FileWrite emptied = emptyOutputs(outputs); emptied.failure != FileWrite::None)
        return openError(run.program, outputName, QStringLiteral("output"), emptied.reason);
    run.outputs = outputs;

    // The document is read within its bound, and the loader keeps to its
    // limits as it reads: a hostile file must not take the memory or the
    // time of the build.
    if (inputName.isEmpty())
        return openError(run.program, inputName, QStringLiteral("input"), QString());
    QByteArray bytes;
    if (Status compiled = compileInput(readFile(names.input, MaxDocumentSize), inputName,
                                       {fwname, names.memoryMap, nullptr}, strict, run, bytes);
        !compiled || bytes.isNull())
        return compiled;
    return writeBlock(outputName, output, bytes);
}

// The run's diagnostics in the order they are printed: the documents'
// first, then those of the command line, then the error's.
void finishRun(DocumentRun &run, const QString &inputName)
{
    run.diagnostics += run.commandLine;
    if (!run.status)
        run.diagnostics.append(errorDiagnostic(run.status.error(), inputName));
}

} // namespace

DocumentRun compileDocument(const QString &program, const QStringList &words, const QList<QByteArray> &wordBytes,
                            bool strict)
{
    DocumentRun run;
    run.program = program;
    for (int i = 3; i < words.size(); ++i)
        run.commandLine.append(diagnosticAt(Severity::Warning, words.at(i), XmlNode(),
                                            QStringLiteral("a word after the memory map is not used")));
    const QString inputName = words.value(0);
    const FileNames names{wordBytes.value(0), wordBytes.value(1), wordBytes.value(2)};
    run.status = compile(inputName, words.value(1), words.value(2), names, strict, run);
    finishRun(run, inputName);
    return run;
}

DocumentRun compileSources(const QString &program, const HwSources &sources, bool strict, QByteArray &block)
{
    DocumentRun run;
    run.program = program;
    run.status = compileInput(contentRead(sources.document, MaxDocumentSize), sources.inputName,
                              {sources.memoryMapName, QByteArray(), &sources.memoryMap}, strict, run, block);
    if (!run.status)
        block.clear();
    finishRun(run, sources.inputName);
    return run;
}
