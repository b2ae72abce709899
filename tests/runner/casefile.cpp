/*
 * Turns the text of a case file into steps and cases, and prints steps in one canonical spelling.
 * parse numbers the lines and divides them into prologue and cases. A case with a table is
 * multiplied: the values of a row replace its placeholders before readSteps sees the lines, so a
 * value can bring whole steps. Mistakes in the make-up of the file gather in CaseFile::errors,
 * while a line that cannot be read becomes a Step with its error set. A here-document stays a list
 * of lines until Block::text or hexBytes makes bytes of it.
 */
#include "casefile.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace casefile {

QByteArray Block::text() const
{
    QByteArray out;
    for (int i = 0; i < lines.size(); ++i) {
        out += lines.at(i).toUtf8();
        // finalNewline decides only about the last line: "a" and "b" give "a\nb\n" with it and
        // "a\nb" without. A block of no lines is empty either way.
        if (i + 1 < lines.size() || finalNewline)
            out += '\n';
    }
    return out;
}

namespace {

// Splits at white space. A double quote counts only at the start of a word and has no escapes: x
// "a b" "" gives x, a b and an empty word, while a"b stays as written. *ok becomes false when a
// quote is not closed.
QStringList words(const QString &text, bool *ok)
{
    QStringList out;
    *ok = true;
    int i = 0;
    while (i < text.size()) {
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        if (i >= text.size())
            break;
        QString word;
        if (text.at(i) == u'"') {
            ++i;
            while (i < text.size() && text.at(i) != u'"')
                word += text.at(i++);
            if (i >= text.size()) {
                *ok = false;
                return out;
            }
            ++i;
        } else {
            while (i < text.size() && !text.at(i).isSpace())
                word += text.at(i++);
        }
        out.append(word);
    }
    return out;
}

// The tag of a line that opens a here-document ("... <<TAG"), or nothing.
std::optional<QString> hereTag(const QString &trimmed)
{
    const int here = trimmed.lastIndexOf(QLatin1String("<<"));
    // A blank after "<<" means that it is ordinary text of the line, not the start of a
    // here-document.
    if (here < 0 || trimmed.mid(here + 2).contains(u' '))
        return std::nullopt;
    return trimmed.mid(here + 2);
}

// Expects trimmed text, so an indented "#" also starts a comment.
bool isComment(const QString &trimmed)
{
    return trimmed.isEmpty() || trimmed.startsWith(u'#');
}

// Reads lines whose placeholders are already replaced. A line that cannot be read still yields a
// step, with error set, so that the mistake keeps its place among the steps.
QList<Step> readSteps(const QList<Line> &lines)
{
    QList<Step> steps;
    for (int i = 0; i < lines.size(); ++i) {
        const Line &line = lines.at(i);
        const QString text = line.text.trimmed();
        if (isComment(text))
            continue;

        Step step;
        step.line = line;
        QString head = text;
        if (const auto tag = hereTag(text)) {
            // Cuts off the tag and the two characters of "<<": "file a.txt <<EOT" leaves "file
            // a.txt".
            head = text.left(text.size() - tag->size() - 2).trimmed();
            Block b;
            bool closed = false;
            // Moves the index of the outer loop, so the content is never read as steps; the outer
            // ++i then passes the closing tag.
            for (++i; i < lines.size(); ++i) {
                // Compares the line as written: an indented tag is content and does not close the
                // block.
                if (lines.at(i).text == *tag) {
                    closed = true;
                    break;
                }
                b.lines.append(lines.at(i).text);
            }
            if (!closed) {
                step.error = QStringLiteral("here-document %1 is not closed").arg(*tag);
                steps.append(step);
                // The search for the tag has used up the remaining lines, so there is nothing left
                // to read.
                break;
            }
            step.block = b;
        }

        bool ok = true;
        QStringList w = words(head, &ok);
        // No words remain when the line is only "<<TAG". Its block has been passed by now, so
        // reading can go on at the next step.
        if (!ok || w.isEmpty()) {
            step.error = QStringLiteral("cannot read the line");
            steps.append(step);
            continue;
        }
        step.verb = w.takeFirst();
        bool noNewline = false;
        // Only a "-n" directly after the verb is the option; further on it is an ordinary word.
        if (!w.isEmpty() && w.first() == QLatin1String("-n")) {
            noNewline = true;
            w.removeFirst();
        }
        if (step.block)
            step.block->finalNewline = !noNewline;
        step.words = w;
        // Taken from the head and not from the words, to keep the blanks. Only the one separator
        // after the verb goes: "stdout-contains a  b" gives "a  b". With nothing after the verb it
        // is empty.
        step.rest = head.mid(step.verb.size() + 1);
        steps.append(step);
    }
    return steps;
}

// Where the table of a case starts: the first step line whose first word is
// "table" (here-documents skipped); -1 when there is none.
int tableStart(const QList<Line> &lines)
{
    for (int i = 0; i < lines.size(); ++i) {
        const QString text = lines.at(i).text.trimmed();
        if (isComment(text))
            continue;
        // "table" must be a whole word, so that a verb such as "tables" would not end the steps.
        if (text == QLatin1String("table") || text.startsWith(QLatin1String("table "))
            || text.startsWith(QLatin1String("table\t")))
            return i;
        if (const auto tag = hereTag(text)) {
            // Stops on the tag line, which the outer ++i passes. Here-documents must be skipped as
            // in readSteps, or a content line "table" would be taken for the table.
            for (++i; i < lines.size() && lines.at(i).text != *tag; ++i) {
            }
        }
    }
    return -1;
}

const QRegularExpression &placeholderName()
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_-]*$"));
    return re;
}

// The names of the placeholders ${NAME} in text; false when one lacks its
// closing brace.
bool placeholders(const QString &text, QStringList *names)
{
    for (int at = 0;;) {
        const int open = text.indexOf(QLatin1String("${"), at);
        if (open < 0)
            return true;
        const int close = text.indexOf(u'}', open + 2);
        if (close < 0)
            return false;
        // Takes whatever stands between the braces, untrimmed and with repeats. Whether it is a
        // known name is for parse to check.
        names->append(text.mid(open + 2, close - open - 2));
        at = close + 1;
    }
}

// Replaces every ${NAME} of text by its value (all of them known).
QString substitute(const QString &text, const QHash<QString, QString> &values)
{
    QString out;
    int at = 0;
    for (;;) {
        const int open = text.indexOf(QLatin1String("${"), at);
        if (open < 0)
            break;
        const int close = text.indexOf(u'}', open + 2);
        out += text.mid(at, open - at) + values.value(text.mid(open + 2, close - open - 2));
        at = close + 1;
    }
    return out + text.mid(at);
}

struct Row {
    Line line;
    QStringList values;
};

// Each row kept here has exactly as many values as there are columns, in the same order; parse
// pairs them by index.
struct Table {
    Line header;
    QStringList columns;
    QList<Row> rows;
};

// Reads the table that starts at lines[start] to the end of the case.
std::optional<Table> readTable(const QList<Line> &lines, int start, QStringList *errors)
{
    auto error = [&](const Line &line, const QString &why) {
        errors->append(QStringLiteral("%1: %2").arg(line.number).arg(why));
    };
    Table table;
    table.header = lines.at(start);
    // Drops the five letters of "table".
    const QString header = table.header.text.trimmed().mid(5).trimmed();
    if (header.isEmpty()) {
        error(table.header, QStringLiteral("a table needs the names of its placeholders: table NAME | NAME ..."));
        return std::nullopt;
    }
    for (const QString &cell : header.split(u'|')) {
        const QString name = cell.trimmed();
        // Also refuses an empty name, as after the last bar in "table a |".
        if (!placeholderName().match(name).hasMatch()) {
            error(table.header, QStringLiteral("\"%1\" is no placeholder name").arg(name));
            return std::nullopt;
        }
        if (table.columns.contains(name)) {
            error(table.header, QStringLiteral("placeholder %1 is named twice").arg(name));
            return std::nullopt;
        }
        table.columns.append(name);
    }

    static const QRegularExpression hereCell(QStringLiteral("^<<(\\S+)$"));
    for (int i = start + 1; i < lines.size(); ++i) {
        const Line &line = lines.at(i);
        const QString text = line.text.trimmed();
        if (isComment(text))
            continue;
        Row row;
        row.line = line;
        // Empty cells count: "a |" has two values, the second one empty.
        const QStringList cells = text.split(u'|');
        if (cells.size() != table.columns.size()) {
            error(line, QStringLiteral("the row has %1 value%2 for the %3 name%4 %5")
                            .arg(cells.size()).arg(cells.size() == 1 ? "" : "s")
                            .arg(table.columns.size()).arg(table.columns.size() == 1 ? "" : "s")
                            .arg(table.columns.join(QLatin1String(" | "))));
            continue;
        }
        for (const QString &raw : cells) {
            const QString cell = raw.trimmed();
            const auto m = hereCell.match(cell);
            if (!m.hasMatch()) {
                row.values.append(cell);
                continue;
            }
            // A value of several lines follows the row, up to its tag.
            const QString tag = m.captured(1);
            QStringList value;
            bool closed = false;
            // Advances the row loop past the value. Several such values in one row are therefore
            // read one after the other, each starting below the tag of the one before; line still
            // refers to the row itself, for the error.
            for (++i; i < lines.size(); ++i) {
                if (lines.at(i).text == tag) {
                    closed = true;
                    break;
                }
                value.append(lines.at(i).text);
            }
            if (!closed) {
                error(line, QStringLiteral("the value <<%1 of the row is not closed").arg(tag));
                return std::nullopt;
            }
            // No line end after the last line: the value goes into the middle of a line, which
            // brings its own.
            row.values.append(value.join(u'\n'));
        }
        table.rows.append(row);
    }
    if (table.rows.isEmpty())
        error(table.header, QStringLiteral("the table has no rows"));
    return table;
}

// Looks at the lines as written, comments and here-documents included.
void refuseStrayPlaceholders(const QList<Line> &lines, const QString &where, QStringList *errors)
{
    for (const Line &line : lines)
        if (line.text.contains(QLatin1String("${")))
            errors->append(QStringLiteral("%1: a placeholder %2, where no table gives it a value")
                               .arg(line.number).arg(where));
}

} // namespace

CaseFile parse(const QByteArray &content, const QString &defaultName)
{
    QList<Line> lines;
    int number = 0;
    for (const QByteArray &raw : content.split('\n')) {
        QString text = QString::fromUtf8(raw);
        // Lets files with CRLF line ends read like those with LF, which matters for tags, compared
        // exactly.
        if (text.endsWith(u'\r'))
            text.chop(1);
        lines.append({++number, text});
    }
    // Splitting "a\n" gives "a" and an empty piece; that piece is no line of the file.
    if (!lines.isEmpty() && lines.last().text.isEmpty())
        lines.removeLast();

    // The shared prologue, then the cases, each with its "case" line.
    QList<Line> prologue;
    QList<QPair<Line, QList<Line>>> cases;
    for (const Line &line : lines) {
        // Tests the untrimmed line, so an indented "case x" does not start a case.
        if (line.text.startsWith(QLatin1String("case "))) {
            cases.append({line, {}});
            continue;
        }
        if (cases.isEmpty())
            prologue.append(line);
        else
            cases.last().second.append(line);
    }

    CaseFile file;
    // Without case lines the whole file is one case. The prologue must then be emptied, or its
    // steps would run twice and a table in it would be refused.
    if (cases.isEmpty()) {
        cases.append({Line{0, QStringLiteral("case ") + defaultName}, prologue});
        prologue.clear();
    }
    if (const int start = tableStart(prologue); start >= 0)
        file.errors.append(QStringLiteral("%1: a table belongs to a case").arg(prologue.at(start).number));
    refuseStrayPlaceholders(prologue, QStringLiteral("before the first case"), &file.errors);
    file.prologue = readSteps(prologue);

    // Holds the final names, with values put in, so two rows that give the same name are caught as
    // well.
    QSet<QString> names;
    auto addCase = [&](const Line &at, const QString &name, const QList<Line> &caseLines) {
        if (names.contains(name))
            file.errors.append(QStringLiteral("%1: a second case named \"%2\"").arg(at.number).arg(name));
        names.insert(name);
        Case c;
        c.name = name;
        c.steps = readSteps(caseLines);
        // A case without lines of its own ends at the last line of the prologue, where a run may
        // still await its judgement. hasEnd stays false only if both are empty.
        const QList<Line> &last = caseLines.isEmpty() ? prologue : caseLines;
        if (!last.isEmpty()) {
            c.end = last.last();
            c.hasEnd = true;
        }
        file.cases.append(c);
    };

    for (const auto &[caseLine, caseLines] : cases) {
        const QString nameTemplate = caseLine.text.mid(5).trimmed();
        const int start = tableStart(caseLines);
        if (start < 0) {
            refuseStrayPlaceholders(QList<Line>{caseLine} + caseLines, QStringLiteral("in a case without a table"),
                                    &file.errors);
            addCase(caseLine, nameTemplate, caseLines);
            continue;
        }
        // Kept apart from file.errors so that a mistake in an earlier case does not stop the
        // checks of this one.
        QStringList tableErrors;
        const auto table = readTable(caseLines, start, &tableErrors);
        file.errors += tableErrors;
        if (!table)
            continue;

        // Every placeholder of the case is named by the table, and every
        // name used.
        const QList<Line> body = caseLines.mid(0, start);
        QSet<QString> used;
        bool sound = tableErrors.isEmpty();
        for (const Line &line : QList<Line>{caseLine} + body) {
            QStringList found;
            if (!placeholders(line.text, &found)) {
                file.errors.append(QStringLiteral("%1: a placeholder without its closing brace").arg(line.number));
                sound = false;
            }
            for (const QString &name : found) {
                if (!table->columns.contains(name)) {
                    file.errors.append(
                        QStringLiteral("%1: the table names no placeholder ${%2}").arg(line.number).arg(name));
                    sound = false;
                }
                used.insert(name);
            }
        }
        for (const QString &column : table->columns)
            if (!used.contains(column)) {
                file.errors.append(QStringLiteral("%1: placeholder %2 is used nowhere in the case")
                                       .arg(table->header.number).arg(column));
                sound = false;
            }
        // Rows are expanded only when each brace is closed and each name is known, as substitute
        // relies on both.
        if (!sound)
            continue;

        for (const Row &row : table->rows) {
            QHash<QString, QString> values;
            for (int c = 0; c < table->columns.size(); ++c)
                values.insert(table->columns.at(c), row.values.at(c));
            const QString name = substitute(nameTemplate, values);
            if (name.contains(u'\n'))
                file.errors.append(
                    QStringLiteral("%1: a value of several lines in the name of a case").arg(row.line.number));
            QList<Line> concrete;
            for (const Line &line : body)
                for (const QString &piece : substitute(line.text, values).split(u'\n'))
                    concrete.append({line.number, piece});
            addCase(row.line, name, concrete);
            // Must follow addCase, which has just appended the case. A number other than 0 marks a
            // case made from a row.
            file.cases.last().row = row.line.number;
        }
    }
    return file;
}

std::optional<QByteArray> hexBytes(const Block &block, QString *error)
{
    QByteArray out;
    // A copy, since the comment is cut off below and the block stays as it was.
    for (QString line : block.lines) {
        const int hash = line.indexOf(u'#');
        if (hash >= 0)
            line.truncate(hash);
        const QStringList groups = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        for (const QString &group : groups) {
            QString digits = group;
            int repeat = 1;
            const int star = group.indexOf(u'*');
            if (star >= 0) {
                bool ok = false;
                // "FF*222" has its star at 2: digits is "FF" and repeat 222, so 222 bytes are
                // added. "FF*" fails, having no number, and "FF*0" adds nothing.
                repeat = group.mid(star + 1).toInt(&ok);
                digits = group.left(star);
                if (!ok || repeat < 0) {
                    *error = QStringLiteral("bad repeat in hex group %1").arg(group);
                    return std::nullopt;
                }
            }
            const QByteArray bytes = QByteArray::fromHex(digits.toLatin1());
            if (digits.size() % 2 || bytes.size() * 2 != digits.size()) {
                *error = QStringLiteral("bad hex group %1").arg(group);
                return std::nullopt;
            }
            for (int r = 0; r < repeat; ++r)
                out += bytes;
        }
    }
    return out;
}

namespace {

// Leaves simple words bare and quotes the empty word and those with blanks, quotes or backslashes,
// so that the bounds between words stay visible. The backslashes are for display: words() does not
// read escapes.
QString quoted(const QString &word)
{
    static const QRegularExpression plain(QStringLiteral("^[^\\s\"\\\\]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString out = QStringLiteral("\"");
    for (const QChar c : word) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

QString describeText(const QByteArray &text)
{
    if (text.isEmpty())
        return QStringLiteral("  (empty)\n");
    QString out;
    QList<QByteArray> pieces = text.split('\n');
    const bool lineEnd = text.endsWith('\n');
    // After a final line end the split leaves an empty piece that is no line: "a\nb\n" gives three
    // pieces and shows two. Text without that line end gets a note instead, which keeps a block
    // written with -n distinct.
    if (lineEnd)
        pieces.removeLast();
    for (const QByteArray &piece : pieces)
        out += QStringLiteral("  | ") + QString::fromUtf8(piece) + u'\n';
    if (!lineEnd)
        out += QStringLiteral("  (no line end)\n");
    return out;
}

// Shows the decoded bytes, 16 to a line, so "FF*2" and "FF FF" look the same. If the block cannot
// be decoded, the reason stands in place of the bytes.
QString describeHex(const Block &block)
{
    QString error;
    const auto bytes = hexBytes(block, &error);
    if (!bytes)
        return QStringLiteral("  (%1)\n").arg(error);
    QString out = QStringLiteral("  %1 bytes\n").arg(bytes->size());
    for (int i = 0; i < bytes->size(); i += 16)
        out += QStringLiteral("  ") + QString::fromLatin1(bytes->mid(i, 16).toHex(' ').toUpper()) + u'\n';
    return out;
}

} // namespace

QString describe(const Step &step)
{
    if (!step.error.isEmpty())
        return QStringLiteral("(%1: %2)\n").arg(step.error, step.line.text.trimmed());
    QString out = step.verb;
    // These verbs are compared by rest, blanks included, so the words would hide a difference; the
    // brackets show where the text begins and ends.
    if (step.verb.endsWith(QLatin1String("-contains"))) {
        out += QStringLiteral(" [%1]\n").arg(step.rest);
    } else {
        for (const QString &w : step.words)
            out += u' ' + quoted(w);
        out += u'\n';
    }
    if (!step.block)
        return out;
    // These two lists must agree with how the runner's step() reads the block of each verb. A verb
    // in neither falls through to the general form below, shown as text.
    static const QStringList texts{QStringLiteral("file"), QStringLiteral("text"), QStringLiteral("stdout"),
                                   QStringLiteral("stderr")};
    static const QStringList hex{QStringLiteral("hexfile"), QStringLiteral("output"), QStringLiteral("tail")};
    if (texts.contains(step.verb))
        return out + describeText(step.block->text());
    if (hex.contains(step.verb))
        return out + describeHex(*step.block);
    out += QStringLiteral("  (a block, %1)\n").arg(step.block->finalNewline ? "with line end" : "without line end");
    return out + describeText(step.block->text());
}

} // namespace casefile
