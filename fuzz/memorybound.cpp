// Measures the peak resident memory of gattcompile and hwcompile on the
// worst inputs found for them: numbers that ask for billions of bytes or
// attributes, long lists of elements, deep nesting, long texts, comments,
// CDATA sections and processing instructions, entity expansion (in UTF-32
// too). Each input is made a tenth of a megabyte and just under a
// megabyte large, and must stay under the limit (64 MiB); each is also made
// eight megabytes large, and must then stay under the limit plus a fixed
// number of bytes for each byte of input: memory may grow with the input
// only linearly. Every run must also end, by itself, within
// the time limit.
//
//   memorybound --bindir DIR [--max-rss-mib M] [--per-byte K] [--timeout-ms T]
#include "execution.h"

#include <QCoreApplication>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

// Repeats `unit` between `head` and `tail` until the document has about
// `size` bytes.
QByteArray fill(const QByteArray &head, const QByteArray &unit, const QByteArray &tail, qint64 size)
{
    QByteArray text = head;
    const qint64 count = qMax<qint64>(1, (size - head.size() - tail.size()) / unit.size());
    text.reserve(int(head.size() + count * unit.size() + tail.size()));
    for (qint64 i = 0; i < count; ++i)
        text += unit;
    return text + tail;
}

QByteArray nested(const QByteArray &head, const QByteArray &name, const QByteArray &tail, qint64 size)
{
    const qint64 depth = (size - head.size() - tail.size()) / (2 * name.size() + 5);
    QByteArray text = head;
    for (qint64 i = 0; i < depth; ++i)
        text += '<' + name + '>';
    for (qint64 i = 0; i < depth; ++i)
        text += "</" + name + '>';
    return text + tail;
}

QByteArray manyAttributes(const QByteArray &head, const QByteArray &tail, qint64 size)
{
    QByteArray text = head + "<a";
    for (qint64 i = 0; text.size() < size - tail.size() - 4; ++i)
        text += " a" + QByteArray::number(i, 36) + "=\"\"";
    return text + "/>" + tail;
}

QByteArray entityExpansion(qint64)
{
    QByteArray dtd = "<!DOCTYPE gatt [<!ENTITY e0 \"eeeeeeeeee\">";
    for (int i = 1; i <= 9; ++i) {
        dtd += "<!ENTITY e" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            dtd += "&e" + QByteArray::number(i - 1) + ';';
        dtd += "\">";
    }
    return dtd + "]><gatt><service uuid=\"180f\"><characteristic uuid=\"2a19\"><properties read=\"true\"/>"
                 "<value>&e9;</value></characteristic></service></gatt>";
}

// A document in UTF-32LE with its byte order mark.
QByteArray utf32(const QByteArray &utf8)
{
    QStringEncoder encoder(QStringConverter::Utf32LE, QStringConverter::Flag::WriteBom);
    return encoder.encode(QString::fromUtf8(utf8));
}

// Entity references past what they may expand to, in UTF-32: the whole
// document is decoded before it is looked at.
QByteArray entityReferencesInUtf32(qint64 size)
{
    const QByteArray head = "<!DOCTYPE gatt [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]><gatt>";
    return utf32(fill(head, "&e;", "</gatt>", size / 4));
}

// A processing instruction that only looks like a declaration, naming an
// encoding: the document stays UTF-8.
const QByteArray stylesheet = "<?xml-stylesheet encoding=\"UTF-16\"?>";

struct WorstCase {
    const char *name;
    const char *program;
    std::function<QByteArray(qint64)> make;
};

const QByteArray serviceHead = "<gatt><service uuid=\"180f\">";
const QByteArray serviceTail = "</service></gatt>";

QList<WorstCase> worstCases()
{
    return {
        {"raw with many spacers of size 255", "gattcompile",
         [](qint64 n) { return fill("<gatt><raw>", "<spacer size=\"255\"/>", "</raw></gatt>", n); }},
        {"many raw elements of one spacer of 255", "gattcompile",
         [](qint64 n) { return fill("<gatt>", "<raw><spacer size=\"255\"/></raw>", "</gatt>", n); }},
        {"many raw attributes of 255-byte values", "gattcompile",
         [](qint64 n) {
             return fill("<gatt><raw>", "<attribute uuid=\"2a19\" write=\"true\" value=\"" + QByteArray(510, 'a') + "\"/>",
                         "</raw></gatt>", n);
         }},
        {"a value length of 2147483647", "gattcompile",
         [](qint64 n) {
             return fill(serviceHead, "<characteristic uuid=\"2a19\"><properties read=\"true\"/>"
                                      "<value length=\"2147483647\"/></characteristic>", serviceTail, n);
         }},
        {"many characteristics of 255-byte values", "gattcompile",
         [](qint64 n) {
             return fill(serviceHead, "<characteristic uuid=\"2a19\"><properties read=\"true\"/><value length=\"255\"/>"
                                      "</characteristic>", serviceTail, n);
         }},
        {"many device names of 255 bytes", "gattcompile",
         [](qint64 n) { return fill("<gatt><gap>", "<device_name><value length=\"255\"/></device_name>", "</gap></gatt>", n); }},
        {"many services", "gattcompile",
         [](qint64 n) { return fill("<gatt>", "<service uuid=\"180f\"/>", "</gatt>", n); }},
        {"many includes", "gattcompile",
         [](qint64 n) { return fill(serviceHead, "<include id=\"x\"/>", serviceTail, n); }},
        {"a long flat list of tiny elements", "gattcompile",
         [](qint64 n) { return fill(serviceHead, "<a/>", serviceTail, n); }},
        {"tiny elements between texts", "gattcompile",
         [](qint64 n) { return fill(serviceHead, "<a/>x", serviceTail, n); }},
        {"many comments", "gattcompile",
         [](qint64 n) { return fill(serviceHead, "<!---->", serviceTail, n); }},
        {"many attributes on one element", "gattcompile",
         [](qint64 n) { return manyAttributes(serviceHead, serviceTail, n); }},
        {"deeply nested elements", "gattcompile",
         [](qint64 n) { return nested("<gatt>", "a", "</gatt>", n); }},
        {"deeply nested characteristics", "gattcompile",
         [](qint64 n) { return nested(serviceHead, "characteristic", serviceTail, n); }},
        {"a long value text", "gattcompile",
         [](qint64 n) {
             return fill(serviceHead + "<characteristic uuid=\"2a19\"><properties read=\"true\"/><value>", "a",
                         "</value></characteristic>" + serviceTail, n);
         }},
        {"nested entities", "gattcompile", entityExpansion},
        {"entity references in UTF-32LE", "gattcompile", entityReferencesInUtf32},
        {"many attributes after an xml-stylesheet PI", "gattcompile",
         [](qint64 n) { return manyAttributes(stylesheet + serviceHead, serviceTail, n); }},
        {"a long comment", "gattcompile", [](qint64 n) { return fill("<gatt><!--", "a", "--></gatt>", n); }},
        {"a long CDATA section", "gattcompile",
         [](qint64 n) { return fill("<gatt><![CDATA[", "a", "]]></gatt>", n); }},
        {"a long processing instruction", "gattcompile",
         [](qint64 n) { return fill("<gatt><?pi ", "a", "?></gatt>", n); }},
        {"a long flat list of tiny elements", "hwcompile",
         [](qint64 n) { return fill("<hardware>", "<a/>", "</hardware>", n); }},
        {"many usart elements with a huge baud", "hwcompile",
         [](qint64 n) { return fill("<hardware>", "<usart baud=\"2147483647\"/>", "</hardware>", n); }},
        {"many io_capabilities elements", "hwcompile",
         [](qint64 n) { return fill("<hardware>", "<io_capabilities/>", "</hardware>", n); }},
        {"many attributes on one element", "hwcompile",
         [](qint64 n) { return manyAttributes("<hardware>", "</hardware>", n); }},
        {"deeply nested elements", "hwcompile",
         [](qint64 n) { return nested("<hardware>", "a", "</hardware>", n); }},
        {"many connections elements with a huge value", "hwcompile",
         [](qint64 n) { return fill("<config>", "<connections value=\"99999999999\"/>", "</config>", n); }},
        {"many script elements", "hwcompile",
         [](qint64 n) { return fill("<config>", "<script/>", "</config>", n); }},
        {"a long text", "hwcompile",
         [](qint64 n) { return fill("<hardware>", "a", "</hardware>", n); }},
        {"entity references in UTF-32LE", "hwcompile", entityReferencesInUtf32},
        {"a long comment", "hwcompile", [](qint64 n) { return fill("<hardware><!--", "a", "--></hardware>", n); }},
        {"a long CDATA section", "hwcompile",
         [](qint64 n) { return fill("<hardware><![CDATA[", "a", "]]></hardware>", n); }},
        {"a long processing instruction", "hwcompile",
         [](qint64 n) { return fill("<hardware><?pi ", "a", "?></hardware>", n); }},
    };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString binDir;
    long maxRssKiB = 64 * 1024;
    long perByte = 8;
    int timeoutMs = 10000;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--bindir"))
            binDir = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--max-rss-mib"))
            maxRssKiB = args.at(i + 1).toLong() * 1024;
        else if (args.at(i) == QLatin1String("--per-byte"))
            perByte = args.at(i + 1).toLong();
        else if (args.at(i) == QLatin1String("--timeout-ms"))
            timeoutMs = args.at(i + 1).toInt();
    }
    if (binDir.isEmpty()) {
        std::fputs("usage: memorybound --bindir DIR [--max-rss-mib M] [--per-byte K] [--timeout-ms T]\n", stderr);
        return 2;
    }

    QTemporaryDir dir;
    const QByteArray memoryMap = "<memory><segment name=\"xdata\" size=\"2816\"/></memory>";
    writeFile(dir.path() + QStringLiteral("/mem.xml"), memoryMap);
    // A tenth of a megabyte stays under the node limit of the XML check, so
    // the programs' own handling of the numbers and lists is measured too.
    const qint64 tenth = 100000;
    const qint64 small = 1000000;
    const qint64 large = 8 * small;
    int failed = 0;
    long worst = 0;
    QString worstName;
    for (const WorstCase &c : worstCases()) {
        for (const qint64 size : {tenth, small, large}) {
            const QByteArray input = c.make(size);
            writeFile(dir.path() + QStringLiteral("/in.xml"), input);
            QStringList words{QStringLiteral("in.xml"), QStringLiteral("out.bin")};
            if (QLatin1String(c.program) == QLatin1String("hwcompile"))
                words << QStringLiteral("mem.xml");
            const Execution run = execute(binDir + QLatin1Char('/') + QLatin1String(c.program), words, dir.path(), timeoutMs);
            // Under a megabyte: the fixed limit. Larger: the limit and a
            // fixed number of bytes for every byte of input.
            const long limit = input.size() < 1048576 ? maxRssKiB : maxRssKiB + long(perByte * input.size() / 1024);
            QString problem;
            if (!run.started)
                problem = QStringLiteral("did not start");
            else if (run.timedOut)
                problem = QStringLiteral("no end within %1 ms of processor time").arg(timeoutMs);
            else if (run.signal)
                problem = QStringLiteral("ended by signal %1").arg(run.signal);
            else if (run.exitCode != 0 && run.exitCode != 1)
                problem = QStringLiteral("exit status %1").arg(run.exitCode);
            else if (run.peakRssKiB > limit)
                problem = QStringLiteral("peak RSS over %1 KiB").arg(limit);
            std::printf("%s %-11s %-45s %8lld bytes: exit %d, %.2f s, peak RSS %6.1f MiB%s%s\n",
                        problem.isEmpty() ? "PASS" : "FAIL", c.program, c.name, qlonglong(input.size()),
                        run.exitCode, run.seconds, run.peakRssKiB / 1024.0, problem.isEmpty() ? "" : ": ",
                        qPrintable(problem));
            if (!problem.isEmpty())
                ++failed;
            if (input.size() < 1048576 && run.peakRssKiB > worst) {
                worst = run.peakRssKiB;
                worstName = QStringLiteral("%1, %2").arg(QLatin1String(c.program), QLatin1String(c.name));
            }
        }
    }
    std::printf("largest peak RSS under a megabyte of input: %.1f MiB (%s)\n", worst / 1024.0, qPrintable(worstName));
    std::printf("%d passed, %d failed\n", int(3 * worstCases().size()) - failed, failed);
    return failed ? 1 : 0;
}
