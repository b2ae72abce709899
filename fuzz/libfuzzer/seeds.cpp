// Makes the seed corpora of the libFuzzer targets from the test fixtures:
//
//   fuzz_seeds OUTDIR PATH...
//
// PATH is a folder searched for *.case, *.xml and *.mem files, or such a
// file. Every document of a `file` fixture, every XML file and every memory
// map goes to the target that reads its kind; every block and image of a
// hex fixture to the decoder that reads its kind; and every document that
// compiles adds its image or block to the decoders' seeds. Each seed is a
// file OUTDIR/TARGET/SHA1, as libFuzzer names its inputs; scripts/fuzz.sh
// --update-corpus merges them into fuzz/corpus.
#include "casefile.h"
#include "invariants.h"
#include "programruns.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

const QByteArray ConfigSeparator = "\n----ble.mem----\n";

struct Seeds {
    QList<QByteArray> gatt, hardware, config, memoryMaps, binary;
};

void classify(const QByteArray &content, Seeds &seeds)
{
    if (content.contains("<gatt")) {
        seeds.gatt.append(content);
    } else if (content.contains("<hardware") || content.contains("<config")) {
        seeds.hardware.append(content);
        if (content.contains("<config"))
            seeds.config.append(content);
    } else if (content.contains("<segment") || content.contains("<memory")) {
        seeds.memoryMaps.append(content);
    } else if (content.contains('<')) {
        // Broken or foreign documents: seeds for every reader.
        seeds.gatt.append(content);
        seeds.hardware.append(content);
        seeds.config.append(content);
    }
}

void readCaseFile(const QString &path, Seeds &seeds)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        std::exit(1);
    }
    const casefile::CaseFile cases = casefile::parse(file.readAll(), QFileInfo(path).completeBaseName());
    auto take = [&](const QList<casefile::Step> &steps) {
        for (const casefile::Step &step : steps) {
            if (!step.error.isEmpty() || !step.block)
                continue;
            if (step.verb == QLatin1String("file")) {
                classify(step.block->text(), seeds);
            } else if (step.verb == QLatin1String("hexfile") || step.verb == QLatin1String("output")) {
                QString error;
                if (const std::optional<QByteArray> bytes = casefile::hexBytes(*step.block, &error))
                    seeds.binary.append(*bytes);
            }
        }
    };
    take(cases.prologue);
    for (const casefile::Case &c : cases.cases)
        take(c.steps);
}

void readPath(const QString &path, Seeds &seeds)
{
    QStringList files;
    if (QFileInfo(path).isDir()) {
        QDirIterator it(path, {QStringLiteral("*.case"), QStringLiteral("*.xml"), QStringLiteral("*.mem")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        files.sort();
    } else {
        files.append(path);
    }
    for (const QString &name : files) {
        if (name.endsWith(QLatin1String(".case"))) {
            readCaseFile(name, seeds);
        } else {
            QFile file(name);
            if (file.open(QIODevice::ReadOnly))
                classify(file.readAll(), seeds);
        }
    }
}

int written = 0;

void write(const QString &folder, const QByteArray &content)
{
    QDir().mkpath(folder);
    const QString name =
        folder + QLatin1Char('/') + QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex());
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
        std::exit(1);
    }
    ++written;
}

// As fuzz_gattdump reads its input: 7 bytes of options (the default base,
// a configuration file of 32 bytes, blobs inferred; the dump, or the JSON),
// the file.
void writeGattdumpSeeds(const QString &out, const QByteArray &file)
{
    for (const char mode : {0x00, 0x08}) {
        QByteArray options(7, '\0');
        options[0] = mode;
        write(out + QStringLiteral("/fuzz_gattdump"), options + file);
    }
}

// As fuzz_hwdump reads its input: the block's kind and the text or the
// JSON, the block.
void writeHwdumpSeeds(const QString &out, const QByteArray &block, bool hardware)
{
    for (const char json : {0, 2})
        write(out + QStringLiteral("/fuzz_hwdump"), QByteArray(1, char(json | (hardware ? 1 : 0))) + block);
}

} // namespace

int main(int argc, char **argv)
{
    silenceQtMessages();
    if (argc < 3) {
        std::fputs("usage: fuzz_seeds OUTDIR PATH...\n", stderr);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    Seeds seeds;
    for (int i = 2; i < argc; ++i)
        readPath(QString::fromLocal8Bit(argv[i]), seeds);

    for (const QByteArray &document : std::as_const(seeds.gatt)) {
        write(out + QStringLiteral("/fuzz_gatt"), document);
        const GattRun run = compileGatt(document, false);
        if (run.run.status == 0)
            writeGattdumpSeeds(out, run.output);
    }
    for (const QByteArray &document : std::as_const(seeds.hardware)) {
        write(out + QStringLiteral("/fuzz_hardware"), document);
        const QByteArray map = exampleMemoryMap();
        const HwRun run = compileHw(document, &map);
        if (run.run.status == 0)
            writeHwdumpSeeds(out, run.block, run.block.size() == 256);
    }
    // A config document with the example map, and each map with the first
    // config document that compiles.
    QByteArray config;
    for (const QByteArray &document : std::as_const(seeds.config)) {
        const QByteArray map = exampleMemoryMap();
        write(out + QStringLiteral("/fuzz_config"), document + ConfigSeparator + map);
        if (config.isEmpty() && compileHw(document, &map).run.status == 0)
            config = document;
    }
    for (const QByteArray &map : std::as_const(seeds.memoryMaps))
        write(out + QStringLiteral("/fuzz_config"), config + ConfigSeparator + map);
    // Blocks by their size, anything else as an image.
    for (const QByteArray &bytes : std::as_const(seeds.binary)) {
        if (bytes.size() == 32 || bytes.size() == 256)
            writeHwdumpSeeds(out, bytes, bytes.size() == 256);
        else
            writeGattdumpSeeds(out, bytes);
    }
    std::printf("%d seeds written to %s\n", written, qPrintable(out));
    return 0;
}
