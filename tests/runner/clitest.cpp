// Runs the command-line cases of the test suite.
//
// A case file is a small script, read line by line:
//
//   # comment                       (outside blocks)
//   case NAME                       starts a case in a fresh folder; what comes
//                                   before the first case is shared by all
//   file NAME <<EOT ... EOT         writes a text file (each line ends in \n;
//   file -n NAME <<EOT ... EOT      -n: no line end after the last line)
//   hexfile NAME <<EOT ... EOT      writes bytes given as hex (see below)
//   copy FROM TO                    copies a file of the repository (path
//                                   relative to the case file) into the folder
//   run PROGRAM WORD...             runs a built program in the folder; words
//                                   in double quotes may be empty or hold blanks
//   exit N                          expected exit status of the last run (0)
//   stdout <<EOT ... EOT            expected standard output, exactly; also
//   stdout -n <<EOT, stderr ...     stderr; a stream not mentioned must be empty
//   stdout any                      the stream is not checked
//   stdout-contains TEXT            the stream holds TEXT, blanks as written
//                                   (also stderr-contains)
//   output NAME <<EOT ... EOT       the file holds exactly these bytes (hex)
//   tail NAME <<EOT ... EOT         the file ends with these bytes (hex)
//   text NAME <<EOT ... EOT         the file holds exactly this text
//   size NAME N                     the file is N bytes long
//   absent NAME                     the file does not exist
//
// Hex blocks: byte groups such as "00", "F7E0" or "FF*222" (one group
// repeated), separated by white space; "#" starts a comment to the line end.
// In expected texts, $PROG stands for the path the program was started with
// and $DIR for the case's folder.
//
// Cases that differ in a few words are written once, with a placeholder
// ${NAME} wherever they differ, and a table of the values after the steps;
// each row runs as a case of its own, named by the case line with the row's
// values in place:
//
//   case a device name with ${attr}
//   file gatt.xml <<EOT
//   <gatt><gap><device_name ${attr}="true"/></gap></gatt>
//   EOT
//   run gattcompile gatt.xml out.bin
//   exit ${status}
//   table attr | status
//   notify     | 1
//   write      | 0
//
//   table NAME | NAME...            ends the steps of the case; the lines after
//                                   it, up to the next case, are its rows: one
//                                   value for each name, separated by "|",
//                                   blanks around a value dropped; blank lines
//                                   and "#" lines are skipped
//   VALUE | <<TAG                   a value of several lines (or with "|" or
//                                   blanks at its ends): the lines after the
//                                   row up to a line TAG, one such block for
//                                   each such value, in the order of the names
//
// The values are put in before the steps are read: in the name, in the
// steps and in here-documents. A value of several lines in a line of its own
// may hold whole steps: "${check}" may be "size out.bin 0" in one row,
// "absent out.bin" in another and nothing in a third. A placeholder that the
// table does not name, a name that no placeholder uses, a row with more or
// fewer values than names, two cases of one name, and "${" in a case
// without a table are mistakes in the file, which then fails without running
// any case.
//
// clitest --expand CASEFILE... prints every case as it runs: its steps, the
// shared ones first, each file and expectation as the text or bytes it
// stands for, however it is written.
//
// Every image that gattcompile writes is also checked: after a
// "run gattcompile ..." with an input and an output word that exits with
// status 0, the runner runs "gattdump --check" on the output file (the 2nd
// word after the options) with the 3rd word as its base address (empty
// when absent: the default 1f800 for both programs), the length of the configuration file named by the
// 5th word (32 when absent or empty) and one blob for each word from the 6th
// on; in the named form (-o), the words of -o, --base, --config and --blob.
// An inconsistent image fails the case at the run line, with gattdump's
// report, unless the description explains every remark: a raw service's
// own declaration bytes, or a write on a constant value that gattcompile
// warned of (see fuzz/imagecheck.h).
#include "casefile.h"
#include "imagecheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

using casefile::Block;
using casefile::Line;
using casefile::Step;

struct RunResult {
    QString program;
    int exitCode = 0;
    bool crashed = false;
    QByteArray out, err;
    bool checkedExit = false, checkedOut = false, checkedErr = false;
};

class CaseRunner
{
public:
    CaseRunner(const QString &binDir, const QString &caseFile)
        : binDir(binDir), caseDir(QFileInfo(caseFile).absolutePath()), caseFile(caseFile) {}

    int runAll(const casefile::CaseFile &file)
    {
        int failed = 0;
        for (const casefile::Case &c : file.cases) {
            const bool ok = runCase(c, file.prologue);
            std::printf("%s %s\n", ok ? "PASS" : "FAIL", qPrintable(c.name));
            if (!ok)
                ++failed;
        }
        std::printf("%lld passed, %d failed\n", qint64(file.cases.size() - failed), failed);
        return failed ? 1 : 0;
    }

private:
    QString binDir, caseDir, caseFile;
    QString dir;
    QList<QString> failures;
    std::optional<RunResult> last;

    void fail(const Line &line, const QString &why)
    {
        failures.append(QStringLiteral("%1:%2: %3").arg(caseFile).arg(line.number).arg(why));
    }

    static QString hexDump(const QByteArray &bytes)
    {
        QString out;
        for (int i = 0; i < bytes.size(); i += 16) {
            out += QStringLiteral("  %1:").arg(i, 4, 16, QLatin1Char('0'));
            for (int j = i; j < qMin(i + 16, int(bytes.size())); ++j)
                out += QStringLiteral(" %1").arg(quint8(bytes.at(j)), 2, 16, QLatin1Char('0')).toUpper();
            out += u'\n';
        }
        return out;
    }

    QString compareBytes(const QByteArray &expected, const QByteArray &actual)
    {
        if (expected == actual)
            return {};
        int at = 0;
        while (at < expected.size() && at < actual.size() && expected.at(at) == actual.at(at))
            ++at;
        return QStringLiteral("bytes differ at offset %1 (expected %2 bytes, got %3)\nexpected:\n%4got:\n%5")
            .arg(at).arg(expected.size()).arg(actual.size()).arg(hexDump(expected), hexDump(actual));
    }

    QByteArray expand(QByteArray text) const
    {
        if (last)
            text.replace("$PROG", last->program.toUtf8());
        text.replace("$DIR", dir.toUtf8());
        return text;
    }

    void finishRun(const Line &at)
    {
        if (!last)
            return;
        if (last->crashed)
            fail(at, QStringLiteral("%1 crashed").arg(last->program));
        else if (!last->checkedExit && last->exitCode != 0)
            fail(at, QStringLiteral("%1 exited with %2, expected 0\nstdout:\n%3\nstderr:\n%4")
                         .arg(last->program).arg(last->exitCode)
                         .arg(QString::fromUtf8(last->out), QString::fromUtf8(last->err)));
        if (!last->checkedOut && !last->out.isEmpty())
            fail(at, QStringLiteral("unexpected standard output:\n%1").arg(QString::fromUtf8(last->out)));
        if (!last->checkedErr && !last->err.isEmpty())
            fail(at, QStringLiteral("unexpected standard error:\n%1").arg(QString::fromUtf8(last->err)));
        last.reset();
    }

    bool runCase(const casefile::Case &c, const QList<Step> &prologue)
    {
        QTemporaryDir temp;
        dir = QDir(temp.path()).canonicalPath();
        failures.clear();
        last.reset();

        for (const Step &s : prologue + c.steps) {
            if (!s.error.isEmpty())
                fail(s.line, s.error);
            else
                step(s.line, s.verb, s.words, s.block, s.rest);
        }
        if (c.hasEnd)
            finishRun(c.end);

        for (const QString &f : failures)
            std::printf("%s%s: %s\n", qPrintable(c.name),
                        c.row ? qPrintable(QStringLiteral(" (row at line %1)").arg(c.row)) : "", qPrintable(f));
        return failures.isEmpty();
    }

    QString path(const QString &name) const { return QDir(dir).filePath(name); }

    // Decodes and checks the image of a successful gattcompile run, whose
    // command line (program name first) tells where the image ends and how
    // many blobs it holds.
    void checkImage(const Line &line, const QStringList &givenWords, const QByteArray &diagnostics)
    {
        // The image's words, by name (a command line with -o) or by position.
        const QStringList valued{QStringLiteral("--header"), QStringLiteral("--header-prefix"), QStringLiteral("-o"),
                                 QStringLiteral("--output"), QStringLiteral("--base"), QStringLiteral("--listing"),
                                 QStringLiteral("--config"), QStringLiteral("--blob")};
        // A long option's value after '=' is read as the next word, before "--".
        QStringList words;
        bool optionsEnded = false;
        for (const QString &word : givenWords) {
            optionsEnded = optionsEnded || word == QLatin1String("--");
            const qsizetype equals = word.indexOf(u'=');
            if (!optionsEnded && word.startsWith(QLatin1String("--")) && equals > 2 && valued.contains(word.left(equals)))
                words << word.left(equals) << word.mid(equals + 1);
            else
                words << word;
        }
        const int end = words.indexOf(QStringLiteral("--"));
        const QStringList options = end < 0 ? words : words.mid(0, end);
        const bool named = options.contains(QStringLiteral("-o")) || options.contains(QStringLiteral("--output"));
        QString input, output, baseWord, configWord;
        qsizetype blobs = 0;
        if (named) {
            const qsizetype optionsEnd = end < 0 ? words.size() : end;
            for (int i = 1; i < words.size(); ++i) {
                if (valued.contains(words.at(i)) && i < optionsEnd)
                    ++i;
                else if (i != end && (i > optionsEnd || !words.at(i).startsWith(u'-')))
                    input = words.at(i);
            }
            for (int i = 1; i + 1 < options.size(); ++i) {
                const QString &option = options.at(i);
                if (!valued.contains(option))
                    continue;
                const QString &value = options.at(++i);
                if (option == QLatin1String("-o") || option == QLatin1String("--output"))
                    output = value;
                else if (option == QLatin1String("--base"))
                    baseWord = value;
                else if (option == QLatin1String("--config"))
                    configWord = value;
                else if (option == QLatin1String("--blob"))
                    ++blobs;
            }
        } else {
            // The options come before the positional words; "--" ends them,
            // and any other word is the first positional one.
            QStringList w = words.mid(1);
            while (!w.isEmpty()) {
                const QString option = w.first();
                const bool takesValue = option == QLatin1String("--header") || option == QLatin1String("--header-prefix");
                if (option != QLatin1String("--") && option != QLatin1String("--strict") && !takesValue)
                    break;
                w.removeFirst();
                if (option == QLatin1String("--"))
                    break;
                if (takesValue && !w.isEmpty())
                    w.removeFirst();
            }
            enum { Output = 1, BaseAddress = 2, ConfigFile = 4, FirstBlob = 5 };
            input = w.value(0);
            output = w.value(Output);
            baseWord = w.value(BaseAddress);
            configWord = w.value(ConfigFile);
            blobs = qMax(qsizetype(0), w.size() - FirstBlob);
        }
        // gattdump takes every base address word that gattcompile takes,
        // an empty one for the default.
        const qint64 configLength = !configWord.isEmpty() ? QFileInfo(path(configWord)).size() : 32;
        const QStringList arguments{QStringLiteral("--check"),
                                    QStringLiteral("--base"),
                                    baseWord,
                                    QStringLiteral("--config-length"),
                                    QString::number(configLength),
                                    QStringLiteral("--blobs"),
                                    QString::number(blobs),
                                    path(output)};
        QProcess p;
        p.setWorkingDirectory(dir);
        p.setProgram(QDir(binDir).filePath(QStringLiteral("gattdump")));
        p.setArguments(arguments);
        p.setStandardInputFile(QProcess::nullDevice());
        p.start();
        if (!p.waitForStarted(10000))
            return fail(line, QStringLiteral("cannot start %1 to check the image").arg(p.program()));
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
            return fail(line, QStringLiteral("gattdump did not finish checking the image in time"));
        }
        const QByteArray report = p.readAllStandardError();
        // What the description itself put there, with the compiler's word
        // for it, is no fault of the compiler's.
        QFile description(path(input));
        const bool explained = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 1
                               && description.open(QIODevice::ReadOnly)
                               && descriptionExplains(description.readAll(), diagnostics, report);
        if (!explained && (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0))
            fail(line, QStringLiteral("gattdump %1 finds the image inconsistent:\n%2%3")
                           .arg(arguments.join(QLatin1Char(' ')),
                                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(report)));
    }

    // rest: the line after the verb, blanks kept as written.
    void step(const Line &line, const QString &verb, const QStringList &w, const std::optional<Block> &block,
              const QString &rest)
    {
        auto needBlock = [&]() {
            if (!block)
                fail(line, QStringLiteral("%1 needs a here-document").arg(verb));
            return bool(block);
        };
        if (verb == QLatin1String("file") || verb == QLatin1String("hexfile")) {
            if (w.size() != 1 || !needBlock())
                return fail(line, QStringLiteral("usage: %1 NAME <<TAG").arg(verb));
            QByteArray content = block->text();
            if (verb == QLatin1String("hexfile")) {
                QString error;
                auto bytes = casefile::hexBytes(*block, &error);
                if (!bytes)
                    return fail(line, error);
                content = *bytes;
            }
            QFile f(path(w.at(0)));
            QDir().mkpath(QFileInfo(f).absolutePath());
            if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
                fail(line, QStringLiteral("cannot write %1").arg(w.at(0)));
        } else if (verb == QLatin1String("copy")) {
            if (w.size() != 2)
                return fail(line, QStringLiteral("usage: copy FROM TO"));
            const QString from = QDir(caseDir).filePath(w.at(0));
            QFile::remove(path(w.at(1)));
            if (!QFile::copy(from, path(w.at(1))))
                fail(line, QStringLiteral("cannot copy %1").arg(from));
        } else if (verb == QLatin1String("run")) {
            finishRun(line);
            if (w.isEmpty())
                return fail(line, QStringLiteral("usage: run PROGRAM WORD..."));
            RunResult r;
            r.program = QDir(binDir).filePath(w.at(0));
            QProcess p;
            p.setWorkingDirectory(dir);
            p.setProgram(r.program);
            p.setArguments(w.mid(1));
            p.setStandardInputFile(QProcess::nullDevice());
            p.start();
            if (!p.waitForStarted(10000))
                return fail(line, QStringLiteral("cannot start %1").arg(r.program));
            if (!p.waitForFinished(20000)) {
                p.kill();
                p.waitForFinished();
                fail(line, QStringLiteral("%1 did not finish in time").arg(r.program));
            }
            r.crashed = p.exitStatus() != QProcess::NormalExit;
            r.exitCode = p.exitCode();
            r.out = p.readAllStandardOutput();
            r.err = p.readAllStandardError();
            last = r;
            if (w.at(0) == QLatin1String("gattcompile") && w.size() > 2 && !r.crashed && r.exitCode == 0)
                checkImage(line, w, r.err);
        } else if (verb == QLatin1String("exit")) {
            if (!last || w.size() != 1)
                return fail(line, QStringLiteral("exit needs a run before it and one number"));
            last->checkedExit = true;
            if (last->crashed)
                return;
            if (QString::number(last->exitCode) != w.at(0))
                fail(line, QStringLiteral("exit status %1, expected %2\nstdout:\n%3\nstderr:\n%4")
                               .arg(last->exitCode).arg(w.at(0))
                               .arg(QString::fromUtf8(last->out), QString::fromUtf8(last->err)));
        } else if (verb == QLatin1String("stdout") || verb == QLatin1String("stderr")
                   || verb == QLatin1String("stdout-contains") || verb == QLatin1String("stderr-contains")) {
            if (!last)
                return fail(line, QStringLiteral("%1 needs a run before it").arg(verb));
            const bool isOut = verb.startsWith(QLatin1String("stdout"));
            (isOut ? last->checkedOut : last->checkedErr) = true;
            const QByteArray actual = isOut ? last->out : last->err;
            if (verb.endsWith(QLatin1String("-contains"))) {
                const QByteArray wanted = expand(rest.toUtf8());
                if (!actual.contains(wanted))
                    fail(line, QStringLiteral("%1 lacks \"%2\"; it is:\n%3")
                                   .arg(verb.left(6), QString::fromUtf8(wanted), QString::fromUtf8(actual)));
                return;
            }
            if (w.size() == 1 && w.at(0) == QLatin1String("any"))
                return;
            if (!needBlock())
                return;
            const QByteArray expected = expand(block->text());
            if (expected != actual)
                fail(line, QStringLiteral("%1 differs\n--- expected\n%2\n--- got\n%3\n---")
                               .arg(verb, QString::fromUtf8(expected), QString::fromUtf8(actual)));
        } else if (verb == QLatin1String("output") || verb == QLatin1String("tail")
                   || verb == QLatin1String("text")) {
            if (w.size() != 1 || !needBlock())
                return fail(line, QStringLiteral("usage: %1 NAME <<TAG").arg(verb));
            QFile f(path(w.at(0)));
            if (!f.open(QIODevice::ReadOnly))
                return fail(line, QStringLiteral("%1 cannot be read").arg(w.at(0)));
            QByteArray actual = f.readAll();
            QByteArray expected;
            if (verb == QLatin1String("text")) {
                expected = expand(block->text());
            } else {
                QString error;
                auto bytes = casefile::hexBytes(*block, &error);
                if (!bytes)
                    return fail(line, error);
                expected = *bytes;
            }
            if (verb == QLatin1String("tail")) {
                if (actual.size() < expected.size())
                    return fail(line, QStringLiteral("%1 has %2 bytes, fewer than the %3 expected at its end")
                                          .arg(w.at(0)).arg(actual.size()).arg(expected.size()));
                actual = actual.right(expected.size());
            }
            const QString diff = compareBytes(expected, actual);
            if (!diff.isEmpty())
                fail(line, QStringLiteral("%1: %2").arg(w.at(0), diff));
        } else if (verb == QLatin1String("size")) {
            QFileInfo info(path(w.value(0)));
            if (w.size() != 2)
                return fail(line, QStringLiteral("usage: size NAME N"));
            if (!info.exists())
                return fail(line, QStringLiteral("%1 does not exist").arg(w.at(0)));
            if (QString::number(info.size()) != w.at(1))
                fail(line, QStringLiteral("%1 has %2 bytes, expected %3").arg(w.at(0)).arg(info.size()).arg(w.at(1)));
        } else if (verb == QLatin1String("absent")) {
            if (w.size() != 1)
                return fail(line, QStringLiteral("usage: absent NAME"));
            if (QFileInfo::exists(path(w.at(0))))
                fail(line, QStringLiteral("%1 exists").arg(w.at(0)));
        } else {
            fail(line, QStringLiteral("unknown step %1").arg(verb));
        }
    }
};

std::optional<casefile::CaseFile> readCaseFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return std::nullopt;
    }
    casefile::CaseFile cases = casefile::parse(file.readAll(), QFileInfo(path).completeBaseName());
    if (cases.errors.isEmpty())
        return cases;
    for (const QString &error : cases.errors)
        std::printf("%s:%s\n", qPrintable(QFileInfo(path).absoluteFilePath()), qPrintable(error));
    std::printf("%s: the case file is not run\n", qPrintable(path));
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args.at(1) == QLatin1String("--expand")) {
        for (const QString &path : args.mid(2)) {
            const auto cases = readCaseFile(path);
            if (!cases)
                return 1;
            for (const casefile::Case &c : cases->cases) {
                std::printf("case %s\n", qPrintable(c.name));
                for (const Step &s : cases->prologue + c.steps)
                    std::fputs(casefile::describe(s).toUtf8().constData(), stdout);
                std::printf("\n");
            }
        }
        return 0;
    }
    if (args.size() != 4 || args.at(1) != QLatin1String("--bindir")) {
        std::fprintf(stderr, "usage: %s --bindir DIR CASEFILE\n"
                             "       %s --expand CASEFILE...\n", argv[0], argv[0]);
        return 2;
    }
    const auto cases = readCaseFile(args.at(3));
    if (!cases)
        return 1;
    CaseRunner runner(args.at(2), QFileInfo(args.at(3)).absoluteFilePath());
    return runner.runAll(*cases);
}
