// Fuzzes gattcompile and hwcompile: runs the real programs on mutated XML
// documents, one fresh process per input, and checks on every run what a
// firmware build relies on whatever the input:
//
//   * the process ends by itself (no signal) within the time limit (of
//     processor time: a campaign at low priority may wait long for it);
//   * nothing sanitizer-like on standard error, and gattcompile never writes
//     to standard error at all;
//   * exit status 0 exactly when the run succeeded, 1 on a failure;
//   * after a failure the output file has length 0 (it was there before,
//     holding an earlier run's output, so a stale one would show) and no
//     listing file holds anything;
//   * after a success hwcompile's block is 32 bytes (config, with its marker)
//     or 256 bytes (hardware, with its fill); gattcompile's output ends with
//     the configuration block it was given (bytes 23 and 24 are the memory
//     report's), its console says nothing without a configuration file and
//     the memory report with one, and the image passes `gattdump --check`
//     when gattdump is in the same folder (but for remarks on characteristic
//     declarations that a raw service may have written as they are);
//   * optionally, the peak resident memory stays under a limit.
//
// Inputs that break one of these are written to the failure folder with the
// reason and the command line; the exit status is then 1.
//
//   fuzz --bindir DIR --seeds PATH... [--program NAME]... [--seed N]
//        [--execs N] [--seconds S] [--jobs J] [--timeout-ms T]
//        [--max-rss-mib M] [--failures DIR] [--work DIR]
//
// --execs and --seconds are budgets per program (the first reached ends it);
// seeds are *.case files of the test suite (their `file` fixtures), XML files
// or folders of them.
#include "casefile.h"
#include "execution.h"
#include "imagecheck.h"
#include "mutator.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Options {
    QString binDir;
    QStringList seeds;
    QStringList programs;
    quint64 seed = 1;
    qint64 execs = 1000;
    double seconds = 0;
    int jobs = 1;
    int timeoutMs = 5000;
    long maxRssKiB = 0;
    QString failures = QStringLiteral("fuzz-failures");
    QString work;
};

struct Corpus {
    QList<QByteArray> gatt;
    QList<QByteArray> hardware;
    QList<QByteArray> memoryMaps;
};

// The fixtures of a case file: the text of every `file` step, those before
// the first case once, and each row of a table with its own values.
QList<QByteArray> caseFixtures(const QString &path, const QByteArray &text)
{
    const casefile::CaseFile cases = casefile::parse(text, QFileInfo(path).completeBaseName());
    for (const QString &error : cases.errors)
        std::fprintf(stderr, "%s:%s\n", qPrintable(path), qPrintable(error));
    QList<QByteArray> fixtures;
    auto take = [&](const QList<casefile::Step> &steps) {
        for (const casefile::Step &step : steps)
            if (step.error.isEmpty() && step.verb == QLatin1String("file") && step.block)
                fixtures.append(step.block->text());
    };
    take(cases.prologue);
    for (const casefile::Case &c : cases.cases)
        take(c.steps);
    return fixtures;
}

void classify(const QByteArray &document, Corpus &corpus)
{
    if (document.contains("<gatt"))
        corpus.gatt.append(document);
    else if (document.contains("<hardware") || document.contains("<config"))
        corpus.hardware.append(document);
    else if (document.contains("<segment"))
        corpus.memoryMaps.append(document);
    else if (document.contains('<')) {
        // Broken or foreign documents: seeds for both programs.
        corpus.gatt.append(document);
        corpus.hardware.append(document);
    }
}

void loadSeed(const QString &path, Corpus &corpus)
{
    const QByteArray content = fileContent(path);
    if (path.endsWith(QLatin1String(".case"))) {
        for (const QByteArray &fixture : caseFixtures(path, content))
            classify(fixture, corpus);
    } else {
        classify(content, corpus);
    }
}

Corpus loadCorpus(const QStringList &paths)
{
    Corpus corpus;
    for (const QString &path : paths) {
        if (QFileInfo(path).isDir()) {
            QDirIterator it(path, {QStringLiteral("*.case"), QStringLiteral("*.xml"), QStringLiteral("*.mem")},
                            QDir::Files, QDirIterator::Subdirectories);
            QStringList files;
            while (it.hasNext())
                files.append(it.next());
            files.sort(); // the same order, so the same inputs, on every machine
            for (const QString &file : files)
                loadSeed(file, corpus);
        } else {
            loadSeed(path, corpus);
        }
    }
    return corpus;
}

// What one program did over a run of the fuzzer.
struct Tally {
    qint64 executions = 0;
    qint64 accepted = 0;
    qint64 failures = 0;
    qint64 crashes = 0;
    qint64 hangs = 0;
    long peakRssKiB = 0;
    qint64 peakRssInputSize = 0;
    double seconds = 0;
    QSet<QByteArray> inputs;    // hashes of the distinct inputs tried
    QSet<QByteArray> outcomes;  // distinct normalised messages
};

QByteArray hash(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).left(10);
}

// The last line of a console text, numbers replaced by '#': what kind of
// message the run ended with.
QByteArray outcome(int exitCode, const QByteArray &text)
{
    QList<QByteArray> lines = text.trimmed().split('\n');
    QByteArray last = lines.isEmpty() ? QByteArray() : lines.last().left(60);
    for (char &c : last) {
        if (c >= '0' && c <= '9')
            c = '#';
    }
    return QByteArray::number(exitCode) + ':' + last;
}

bool sanitizerReport(const QByteArray &err)
{
    return err.contains("Sanitizer") || err.contains("runtime error:") || err.contains("AddressSanitizer");
}

// Standard error split into the compilers' diagnostic lines, counted by
// severity, and everything else.
struct StandardError {
    int errors = 0;
    int warnings = 0;
    QByteArray rest;
};

StandardError splitDiagnostics(const QByteArray &err)
{
    static const QRegularExpression diagnostic(QStringLiteral("^[^:\\n]+(:[0-9]+:[0-9]+)?: (error|warning|note): "));
    StandardError split;
    const QList<QByteArray> lines = err.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const QRegularExpressionMatch match = diagnostic.match(QString::fromUtf8(line));
        if (!match.hasMatch()) {
            if (i + 1 < lines.size() || !line.isEmpty())
                split.rest += line + '\n';
            continue;
        }
        if (match.captured(2) == QLatin1String("error"))
            ++split.errors;
        else if (match.captured(2) == QLatin1String("warning"))
            ++split.warnings;
    }
    return split;
}

// A failure says what failed in exactly one error diagnostic, a success in none.
QString checkDiagnostics(const StandardError &err, int exitCode)
{
    if (exitCode == 1 && err.errors != 1)
        return QStringLiteral("failure with %1 error diagnostics").arg(err.errors);
    if (exitCode == 0 && err.errors != 0)
        return QStringLiteral("success with %1 error diagnostics").arg(err.errors);
    return {};
}

// A run of one program on one input, with what is needed to check it.
struct Trial {
    QStringList arguments;
    QByteArray input;
    QByteArray memoryMap;     // hwcompile
    QByteArray configBlock;   // gattcompile: the configuration file's content
    bool configNamed = false;
    bool listingNamed = false;
    QString base;             // gattcompile's base address word, when given
    int blobCount = 0;
    bool baseCheckable = true;
};

// What an earlier run left in the output, which a run replaces only when it
// is of the output's kind: gattcompile's image of an empty description with
// its zero block, hwcompile's configuration block.
const QByteArray staleImage = QByteArray::fromHex("002801280328c0f7c0f7c0f70000001f") + QByteArray(16 + 32, '\0');
const QByteArray staleBlock = QByteArray(21, '\0') + QByteArray::fromHex("e803000000ac0d003700bf");

// A project configuration block as hwcompile writes it, with some settings.
QByteArray configBlock(Random &random)
{
    QByteArray block(32, '\0');
    block[21] = char(0xE8);
    block[22] = char(0x03);
    block[25] = char(random.chance(90) ? 1 + random.below(8) : random.below(256));
    const int ramEnd = random.chance(80) ? 0x0A00 + 0x10 * random.below(256) : random.below(0x10000);
    block[26] = char(ramEnd & 0xFF);
    block[27] = char(ramEnd >> 8);
    block[28] = char(random.below(32));
    block[29] = 0x37;
    block[30] = 0x00;
    block[31] = char(0xBF);
    return block;
}

Trial gattTrial(const QByteArray &input, Random &random, const QString &dir)
{
    Trial trial;
    trial.input = input;
    trial.arguments = QStringList{QStringLiteral("in.xml"), QStringLiteral("out.bin")};
    if (random.chance(50)) {
        static const char *const bases[] = {"1f800", "0x1f800", "1f000", "0x1e000", "10000", "18000",
                                            "9000", "0", "ffff", "7fffffff", "-80000000", "zz", "1F7FF"};
        trial.base = QLatin1String(bases[random.below(int(std::size(bases)))]);
        // gattdump reads the base as plain hexadecimal: only those are checked.
        trial.baseCheckable = !trial.base.startsWith(u'-') && trial.base != QLatin1String("zz");
        trial.arguments << trial.base;
        trial.listingNamed = random.chance(60);
        trial.arguments << (trial.listingNamed ? QStringLiteral("list.txt") : QString());
        trial.configNamed = random.chance(60);
        if (trial.configNamed) {
            trial.configBlock = random.chance(80) ? configBlock(random) : QByteArray(random.below(41), char(random.below(256)));
            writeFile(dir + QStringLiteral("/config.bin"), trial.configBlock);
            trial.arguments << QStringLiteral("config.bin");
        } else {
            trial.arguments << QString();
        }
        if (random.chance(40)) {
            QByteArray blob(random.below(300), '\0');
            for (char &c : blob)
                c = char(random.below(256));
            writeFile(dir + QStringLiteral("/blob.bin"), blob);
            for (int n = 1 + random.below(3); n > 0; --n) {
                trial.arguments << (random.chance(50) ? QStringLiteral("0") : QStringLiteral("blob.bin"));
                ++trial.blobCount;
            }
        }
    }
    return trial;
}

const QByteArray defaultMemoryMap =
    "<memory>\n  <segment name=\"code\" size=\"98304\"/>\n  <segment name=\"xdata\" size=\"2816\"/>\n</memory>\n";

// Checks a gattcompile run; returns the broken invariant, or nothing.
QString checkGatt(const Trial &trial, const Execution &run, const QString &dir, const QString &gattdump, int timeoutMs)
{
    if (sanitizerReport(run.err))
        return QStringLiteral("sanitizer report");
    if (run.exitCode != 0 && run.exitCode != 1)
        return QStringLiteral("exit status %1").arg(run.exitCode);
    // Standard error holds diagnostics only; the program's own text goes to
    // standard output.
    const StandardError err = splitDiagnostics(run.err);
    if (!err.rest.isEmpty())
        return QStringLiteral("wrote to standard error");
    if (const QString wrong = checkDiagnostics(err, run.exitCode); !wrong.isEmpty())
        return wrong;
    const QByteArray output = fileContent(dir + QStringLiteral("/out.bin"));
    const QByteArray listing = fileContent(dir + QStringLiteral("/list.txt"));
    if (run.exitCode == 1) {
        if (output.isNull())
            return QStringLiteral("failure removed the output file");
        if (!output.isEmpty())
            return QStringLiteral("failure left %1 bytes in the output file").arg(output.size());
        if (!listing.isEmpty())
            return QStringLiteral("failure left a listing of %1 bytes").arg(listing.size());
        if (run.out.isEmpty())
            return QStringLiteral("failure without a message");
        return {};
    }

    // Success.
    QByteArray block = trial.configNamed ? trial.configBlock : QByteArray(32, '\0');
    if (trial.configNamed && block.size() < 25)
        block.append(QByteArray(25 - block.size(), '\0')); // the report stores bytes 23 and 24
    if (output.size() <= block.size())
        return QStringLiteral("success with an output of %1 bytes").arg(output.size());
    const QByteArray tail = output.right(block.size());
    for (int i = 0; i < block.size(); ++i) {
        if (trial.configNamed && (i == 23 || i == 24))
            continue;
        if (tail.at(i) != block.at(i))
            return QStringLiteral("output does not end with the configuration block (byte %1)").arg(i);
    }
    if (!trial.configNamed && !run.out.isEmpty())
        return QStringLiteral("success without a configuration file printed something");
    if (trial.configNamed && !run.out.startsWith("\nRAM Memory\n"))
        return QStringLiteral("success without the memory report");
    if (trial.configNamed
        && (run.out.contains("No packet buffers available") || run.out.contains("At least 2 pages is required")))
        return QStringLiteral("success after a memory report error");
    if (trial.listingNamed && (listing.isNull() || (!listing.isEmpty() && !listing.endsWith('\n'))))
        return QStringLiteral("success with a missing or incomplete listing");

    if (!gattdump.isEmpty() && trial.baseCheckable) {
        QStringList words{QStringLiteral("--check")};
        if (!trial.base.isEmpty())
            words << QStringLiteral("--base") << trial.base;
        words << QStringLiteral("--config-length") << QString::number(trial.configNamed ? trial.configBlock.size() : 32);
        if (!trial.base.isEmpty())
            words << QStringLiteral("--blobs") << QString::number(trial.blobCount);
        words << QStringLiteral("--") << QStringLiteral("out.bin");
        const Execution check = execute(gattdump, words, dir, timeoutMs);
        if (check.signal || check.timedOut || (check.exitCode != 0 && !descriptionExplains(trial.input, run.err, check.err)))
            return QStringLiteral("gattdump --check: %1").arg(QString::fromUtf8(check.err.left(300)).trimmed());
    }
    return {};
}

QString checkHardware(const Execution &run, const QString &dir)
{
    if (sanitizerReport(run.err))
        return QStringLiteral("sanitizer report");
    if (run.exitCode != 0 && run.exitCode != 1)
        return QStringLiteral("exit status %1").arg(run.exitCode);
    const StandardError err = splitDiagnostics(run.err);
    if (const QString wrong = checkDiagnostics(err, run.exitCode); !wrong.isEmpty())
        return wrong;
    const QByteArray output = fileContent(dir + QStringLiteral("/out.bin"));
    if (run.exitCode == 1) {
        if (output.isNull())
            return QStringLiteral("failure removed the output file");
        if (!output.isEmpty())
            return QStringLiteral("failure left %1 bytes in the output file").arg(output.size());
        if (run.out.isEmpty() && err.rest.isEmpty())
            return QStringLiteral("failure without a message");
        return {};
    }
    QByteArray rest = err.rest;
    rest.replace("UART stopbits must be 1 or 2\n", "");
    if (!rest.isEmpty())
        return QStringLiteral("success with an error message");
    if (output.size() == 32) {
        if (output.mid(29) != QByteArray("\x37\x00\xBF", 3))
            return QStringLiteral("configuration block without its marker");
        return {};
    }
    if (output.size() == 256) {
        if (output.mid(34, 221) != QByteArray(221, char(0xFF)))
            return QStringLiteral("hardware block without its fill");
        return {};
    }
    return QStringLiteral("success with a block of %1 bytes").arg(output.size());
}

void saveFailure(const Options &options, const QString &program, const Trial &trial, const Execution &run,
                 const QString &reason, const QString &dir)
{
    const QString name = QStringLiteral("%1-%2").arg(program, QString::fromLatin1(hash(trial.input + trial.memoryMap).toHex()));
    QDir().mkpath(options.failures + QLatin1Char('/') + name);
    const QString target = options.failures + QLatin1Char('/') + name + QLatin1Char('/');
    for (const QString &file : QDir(dir).entryList(QDir::Files | QDir::Hidden))
        QFile::copy(dir + QLatin1Char('/') + file, target + file);
    writeFile(target + QStringLiteral("in.xml"), trial.input);
    QByteArray text = "reason: " + reason.toUtf8() + "\ncommand: " + program.toUtf8();
    for (const QString &word : trial.arguments)
        text += " '" + word.toUtf8() + "'";
    text += "\n(out.bin was created beforehand with other content)\nexit: " + QByteArray::number(run.exitCode)
            + " signal: " + QByteArray::number(run.signal) + " timed out: " + QByteArray::number(run.timedOut)
            + " peak RSS KiB: " + QByteArray::number(qlonglong(run.peakRssKiB)) + "\nstdout:\n"
            + run.out.left(4000) + "\nstderr:\n" + run.err.left(8000) + '\n';
    writeFile(target + QStringLiteral("reason.txt"), text);
    std::fprintf(stderr, "FAILURE %s: %s (saved in %s)\n", qPrintable(program), qPrintable(reason), qPrintable(target));
}

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// One worker's share of the fuzzing of one program.
Tally fuzzProgram(const Options &options, const QString &program, const Corpus &seeds, quint64 seed, qint64 execs,
                  const QString &dir)
{
    Tally tally;
    Random random(seed);
    const bool gatt = program == QLatin1String("gattcompile");
    QList<QByteArray> corpus = gatt ? seeds.gatt : seeds.hardware;
    QList<QByteArray> maps = seeds.memoryMaps;
    maps.prepend(defaultMemoryMap);
    if (corpus.isEmpty())
        corpus.append(gatt ? QByteArray("<gatt/>") : QByteArray("<hardware/>"));
    const QString binary = options.binDir + QLatin1Char('/') + program;
    const QString gattdumpPath = options.binDir + QStringLiteral("/gattdump");
    const QString gattdump = QFileInfo(gattdumpPath).isExecutable() ? gattdumpPath : QString();
    const double start = now();
    QHash<QByteArray, int> savedReasons;
    double lastReport = start;

    while (tally.executions < execs && (options.seconds <= 0 || now() - start < options.seconds)) {
        if (now() - lastReport > 300) {
            lastReport = now();
            std::printf("  %s, a worker: %lld executions, %lld failures, %.0f s\n", qPrintable(program),
                        qlonglong(tally.executions), qlonglong(tally.failures), lastReport - start);
            std::fflush(stdout);
        }
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        const QByteArray &parent = corpus.at(random.below(int(corpus.size())));
        Trial trial;
        if (gatt) {
            const QByteArray input = random.chance(3) ? parent : mutate(parent, Dialect::Gatt, corpus, random);
            trial = gattTrial(input, random, dir);
        } else {
            trial.input = parent;
            trial.memoryMap = maps.at(random.below(int(maps.size())));
            if (random.chance(8))
                trial.memoryMap = mutate(trial.memoryMap, Dialect::MemoryMap, maps, random);
            else if (!random.chance(3))
                trial.input = mutate(parent, Dialect::Hardware, corpus, random);
            trial.arguments = QStringList{QStringLiteral("in.xml"), QStringLiteral("out.bin")};
            if (!random.chance(3)) {
                writeFile(dir + QStringLiteral("/mem.xml"), trial.memoryMap);
                trial.arguments << QStringLiteral("mem.xml");
            }
        }
        writeFile(dir + QStringLiteral("/in.xml"), trial.input);
        writeFile(dir + QStringLiteral("/out.bin"), gatt ? staleImage : staleBlock);

        const Execution run = execute(binary, trial.arguments, dir, options.timeoutMs);
        if (!run.started) {
            std::fprintf(stderr, "cannot run %s\n", qPrintable(binary));
            ++tally.failures;
            break;
        }
        ++tally.executions;
        tally.inputs.insert(hash(trial.input + '\0' + trial.memoryMap + '\0' + trial.arguments.join(u'|').toUtf8()));
        if (run.peakRssKiB > tally.peakRssKiB) {
            tally.peakRssKiB = run.peakRssKiB;
            tally.peakRssInputSize = trial.input.size();
        }

        QString reason;
        if (run.timedOut) {
            reason = QStringLiteral("hang: no end within %1 ms of processor time").arg(options.timeoutMs);
            ++tally.hangs;
        } else if (run.signal) {
            reason = QStringLiteral("crash: signal %1").arg(run.signal);
            ++tally.crashes;
        } else if (options.maxRssKiB && run.peakRssKiB > options.maxRssKiB) {
            reason = QStringLiteral("memory: peak RSS %1 KiB for an input of %2 bytes")
                         .arg(run.peakRssKiB).arg(trial.input.size());
        } else {
            reason = gatt ? checkGatt(trial, run, dir, gattdump, options.timeoutMs) : checkHardware(run, dir);
        }
        if (!reason.isEmpty()) {
            ++tally.failures;
            // A few examples of each kind of failure are enough.
            QByteArray kind = reason.left(40).toUtf8();
            if (savedReasons[kind]++ < 3)
                saveFailure(options, program, trial, run, reason, dir);
            continue;
        }
        if (run.exitCode == 0)
            ++tally.accepted;

        // An input that ends in a message not seen before joins the corpus,
        // so later mutations start from it and reach further.
        const QByteArray what = outcome(run.exitCode, gatt ? run.out : run.err + run.out);
        if (!tally.outcomes.contains(what)) {
            tally.outcomes.insert(what);
            if (trial.input.size() < 50000) {
                if (corpus.size() < 2000)
                    corpus.append(trial.input);
                else
                    corpus[random.below(int(corpus.size()))] = trial.input;
            }
        }
    }
    tally.seconds = now() - start;
    QDir(dir).removeRecursively();
    return tally;
}

QByteArray serialise(const Tally &t)
{
    QByteArray text = QByteArray::number(t.executions) + ' ' + QByteArray::number(t.accepted) + ' '
                      + QByteArray::number(t.failures) + ' ' + QByteArray::number(t.crashes) + ' '
                      + QByteArray::number(t.hangs) + ' ' + QByteArray::number(qlonglong(t.peakRssKiB)) + ' '
                      + QByteArray::number(t.peakRssInputSize) + ' ' + QByteArray::number(t.seconds) + '\n';
    for (const QByteArray &h : t.inputs)
        text += h.toHex() + ' ';
    text += '\n';
    for (const QByteArray &o : t.outcomes)
        text += o.toHex() + ' ';
    text += '\n';
    return text;
}

void merge(Tally &into, const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 3)
        return;
    const QList<QByteArray> n = lines.at(0).split(' ');
    if (n.size() < 8)
        return;
    into.executions += n.at(0).toLongLong();
    into.accepted += n.at(1).toLongLong();
    into.failures += n.at(2).toLongLong();
    into.crashes += n.at(3).toLongLong();
    into.hangs += n.at(4).toLongLong();
    if (n.at(5).toLong() > into.peakRssKiB) {
        into.peakRssKiB = n.at(5).toLong();
        into.peakRssInputSize = n.at(6).toLongLong();
    }
    into.seconds = qMax(into.seconds, n.at(7).toDouble());
    for (const QByteArray &h : lines.at(1).split(' '))
        if (!h.isEmpty())
            into.inputs.insert(QByteArray::fromHex(h));
    for (const QByteArray &o : lines.at(2).split(' '))
        if (!o.isEmpty())
            into.outcomes.insert(QByteArray::fromHex(o));
}

int usage()
{
    std::fputs("usage: fuzz --bindir DIR --seeds PATH... [--program gattcompile|hwcompile]... [--seed N]\n"
               "            [--execs N] [--seconds S] [--jobs J] [--timeout-ms T] [--max-rss-mib M]\n"
               "            [--failures DIR] [--work DIR]\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        auto value = [&]() { return i + 1 < args.size() ? args.at(++i) : QString(); };
        if (a == QLatin1String("--bindir"))
            options.binDir = value();
        else if (a == QLatin1String("--seeds")) {
            while (i + 1 < args.size() && !args.at(i + 1).startsWith(QLatin1String("--")))
                options.seeds << args.at(++i);
        } else if (a == QLatin1String("--program"))
            options.programs << value();
        else if (a == QLatin1String("--seed"))
            options.seed = value().toULongLong();
        else if (a == QLatin1String("--execs"))
            options.execs = value().toLongLong();
        else if (a == QLatin1String("--seconds"))
            options.seconds = value().toDouble();
        else if (a == QLatin1String("--jobs"))
            options.jobs = qMax(1, value().toInt());
        else if (a == QLatin1String("--timeout-ms"))
            options.timeoutMs = value().toInt();
        else if (a == QLatin1String("--max-rss-mib"))
            options.maxRssKiB = value().toLong() * 1024;
        else if (a == QLatin1String("--failures"))
            options.failures = value();
        else if (a == QLatin1String("--work"))
            options.work = value();
        else
            return usage();
    }
    if (options.binDir.isEmpty() || options.seeds.isEmpty())
        return usage();
    if (options.programs.isEmpty())
        options.programs = QStringList{QStringLiteral("gattcompile"), QStringLiteral("hwcompile")};
    options.binDir = QFileInfo(options.binDir).absoluteFilePath();
    options.failures = QFileInfo(options.failures).absoluteFilePath();

    const Corpus corpus = loadCorpus(options.seeds);
    std::printf("seeds: %lld GATT descriptions, %lld config and hardware documents, %lld memory maps\n",
                qlonglong(corpus.gatt.size()), qlonglong(corpus.hardware.size()), qlonglong(corpus.memoryMaps.size()));
    std::fflush(stdout);

    QTemporaryDir temporary(options.work.isEmpty() ? QDir::tempPath() + QStringLiteral("/fuzz-XXXXXX")
                                                   : options.work + QStringLiteral("/fuzz-XXXXXX"));
    int failed = 0;
    qint64 executions = 0;
    qint64 failures = 0;
    for (int p = 0; p < options.programs.size(); ++p) {
        const QString program = options.programs.at(p);
        // Each worker is a process of its own with its own seed and folder.
        QList<QPair<pid_t, int>> workers;
        for (int j = 0; j < options.jobs; ++j) {
            int fds[2];
            if (pipe(fds) != 0)
                return 1;
            const qint64 share = options.execs / options.jobs + (j < options.execs % options.jobs ? 1 : 0);
            const pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                const Tally tally = fuzzProgram(options, program, corpus,
                                                options.seed * 1000003u + quint64(p) * 101u + quint64(j),
                                                share, temporary.path() + QStringLiteral("/w%1").arg(j));
                const QByteArray text = serialise(tally);
                qint64 written = 0;
                while (written < text.size()) {
                    const ssize_t n = write(fds[1], text.constData() + written, size_t(text.size() - written));
                    if (n <= 0)
                        break;
                    written += n;
                }
                close(fds[1]);
                _exit(0);
            }
            close(fds[1]);
            workers.append({pid, fds[0]});
        }
        Tally total;
        for (const auto &worker : workers) {
            QByteArray text;
            char buffer[65536];
            ssize_t n;
            while ((n = read(worker.second, buffer, sizeof buffer)) > 0)
                text.append(buffer, int(n));
            close(worker.second);
            int status = 0;
            waitpid(worker.first, &status, 0);
            if (text.isEmpty()) {
                std::fprintf(stderr, "a worker fuzzing %s ended without a result\n", qPrintable(program));
                ++total.failures;
            }
            merge(total, text);
        }
        std::printf("%s: %lld executions, %lld distinct inputs, %lld accepted, %lld distinct outcomes, "
                    "%lld failures (%lld crashes, %lld hangs), %.0f s, %.1f executions/s, "
                    "largest peak RSS %.1f MiB (input of %lld bytes)\n",
                    qPrintable(program), qlonglong(total.executions), qlonglong(total.inputs.size()),
                    qlonglong(total.accepted), qlonglong(total.outcomes.size()), qlonglong(total.failures),
                    qlonglong(total.crashes), qlonglong(total.hangs), total.seconds,
                    total.seconds > 0 ? total.executions / total.seconds : 0.0, total.peakRssKiB / 1024.0,
                    qlonglong(total.peakRssInputSize));
        std::fflush(stdout);
        if (total.failures)
            ++failed;
        executions += total.executions;
        failures += total.failures;
    }
    if (failed)
        std::printf("failing inputs are in %s\n", qPrintable(options.failures));
    std::printf("fuzz: %lld passed, %lld failed\n", qlonglong(executions - failures), qlonglong(failures));
    return failed ? 1 : 0;
}
