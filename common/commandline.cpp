#include "commandline.h"

#include "files.h"

namespace {

const QByteArray EndOfOptions = "--";

// The row of which the word is a spelling, in the form being read; null
// for any other word.
const CommandRow *rowOf(const CommandTable &table, const QByteArray &word, bool named)
{
    for (const CommandRow &row : table.rows) {
        if (row.place == OptionPlace::Lone || (row.place == OptionPlace::NamedForm && !named))
            continue;
        if (row.spellings.contains(word))
            return &row;
    }
    return nullptr;
}

// The row of the lone option that the word is; null if none.
const CommandRow *loneRow(const CommandTable &table, const QByteArray &word)
{
    for (const CommandRow &row : table.rows) {
        if (row.place == OptionPlace::Lone && row.spellings.contains(word))
            return &row;
    }
    return nullptr;
}

// An option word that carries its value after '=', as "--base=1f000" or
// "-o=out.bin": the spelling before the first '=' and the value after it,
// which may hold '=' too or be empty.
struct ValuedWord {
    QByteArray spelling;
    QByteArray value;
};

// The word's spelling and value if it is one; a spelling is a dash and a
// letter at the least, or two dashes and a letter.
std::optional<ValuedWord> valuedWord(const QByteArray &word)
{
    if (!word.startsWith('-'))
        return std::nullopt;
    const qsizetype equals = word.indexOf('=');
    if (equals < (word.startsWith(EndOfOptions) ? 3 : 2))
        return std::nullopt;
    return ValuedWord{word.left(equals), word.mid(equals + 1)};
}

// A short option takes its value in the next word only, as getopt has it:
// "-o=out.bin" would name a file "=out.bin".
const char *const ShortOptionWithEquals = "option %1 takes its value in the next word, not after '='";

// Whether a word that is no row's spelling is still an option, an unknown one.
bool looksLikeOption(const QByteArray &word, OptionWords words)
{
    switch (words) {
    case OptionWords::Known:
        return false;
    case OptionWords::Dashed:
        return word.startsWith('-') && word != "-";
    case OptionWords::DoubleDashed:
        return word.startsWith(EndOfOptions);
    }
    return false;
}

QString mistake(const char *text, const QByteArray &word)
{
    return QString::fromUtf8(text).arg(displayName(word));
}

} // namespace

CommandLine readCommandLine(const QList<QByteArray> &arguments, const CommandTable &table)
{
    CommandLine line;
    if (arguments.size() == 1) {
        const QByteArray &word = arguments.first();
        if (const CommandRow *lone = loneRow(table, word)) {
            line.options.append({lone->spellings.first(), {}});
            return line;
        }
        // "--help=x" alone: the lone flag with a value it does not take.
        if (const std::optional<ValuedWord> valued = valuedWord(word); valued && loneRow(table, valued->spelling)) {
            line.error = mistake(table.rules.valueToFlag, valued->spelling);
            return line;
        }
    }
    const CommandRow *namedFormRow = rowOf(table, table.namedFormOption, true);
    line.named = namedFormRow && holdsOption(arguments, namedFormRow->spellings);
    const CommandRules &rules = line.named ? table.namedRules : table.rules;
    bool optionsEnded = false;
    bool doubleDash = false;
    const qsizetype argc = arguments.size();
    for (qsizetype i = 0; i < argc; ++i) {
        const QByteArray &word = arguments.at(i);
        if (!optionsEnded && rules.doubleDashEndsOptions && word == EndOfOptions) {
            optionsEnded = doubleDash = true;
            continue;
        }
        // The option the word spells, alone or with its value after '='.
        const std::optional<ValuedWord> valued =
            optionsEnded || rowOf(table, word, line.named) ? std::nullopt : valuedWord(word);
        const QByteArray &spelling = valued ? valued->spelling : word;
        const CommandRow *row = optionsEnded ? nullptr : rowOf(table, spelling, line.named);
        // An option of the named form anywhere before "--" in this form,
        // before the words or among them: read by position it, or its value,
        // would be taken for the input or an output, and that file emptied
        // or written. Its usage is the named form's.
        if (!row && !doubleDash && rules.namedFormOnly) {
            const std::optional<ValuedWord> named = valuedWord(word);
            const QByteArray &namedSpelling = named ? named->spelling : word;
            const CommandRow *namedRow = rowOf(table, namedSpelling, true);
            if (namedRow && namedRow->place == OptionPlace::NamedForm) {
                line.named = true;
                line.error = mistake(rules.namedFormOnly, namedSpelling);
                return line;
            }
        }
        if (!row && (optionsEnded || !looksLikeOption(word, rules.optionWords))) {
            if (rules.mostWords >= 0 && line.words.size() >= rules.mostWords) {
                line.error = QString::fromUtf8(rules.tooManyWords);
                return line;
            }
            line.words.append(word);
            optionsEnded = optionsEnded || rules.optionsBeforeWords;
            continue;
        }
        if (!row) {
            line.error = mistake("unknown option %1", spelling);
            return line;
        }
        const QByteArray &name = row->spellings.first();
        if (valued && row->value == OptionValue::None) {
            line.error = mistake(rules.valueToFlag, spelling);
            return line;
        }
        if (valued && !spelling.startsWith(EndOfOptions)) {
            line.error = mistake(ShortOptionWithEquals, spelling);
            return line;
        }
        if (!valued && row->value != OptionValue::None && i + 1 >= argc) {
            line.error = mistake(rules.missingValue, word);
            return line;
        }
        if (rules.twiceIsError && row->value != OptionValue::Repeated && given(line, name)) {
            line.error = mistake("option %1 is given twice", spelling);
            return line;
        }
        QByteArray value;
        if (valued)
            value = valued->value;
        else if (row->value != OptionValue::None)
            value = arguments.at(++i);
        if (row->check) {
            line.error = row->check(value);
            if (!line.error.isEmpty())
                return line;
        }
        line.options.append({name, value});
    }
    if (line.words.size() < rules.fewestWords) {
        line.error = QString::fromUtf8(rules.tooFewWords);
        return line;
    }
    for (const CommandRow &row : table.rows) {
        if (row.whenLeftOut && !row.spellings.isEmpty() && rowOf(table, row.spellings.first(), line.named) == &row
            && !given(line, row.spellings.first())) {
            line.error = QString::fromUtf8(row.whenLeftOut);
            return line;
        }
    }
    return line;
}

void addCompilerForms(CommandTable &table, const char *tooFewWords, const char *noNamedWord)
{
    table.rows.append({{"--help"}, OptionValue::None, OptionPlace::Lone, {}, {}});
    table.rows.append({{"--version"}, OptionValue::None, OptionPlace::Lone, {}, {}});
    table.rules.optionsBeforeWords = true;
    table.rules.fewestWords = 2;
    table.rules.tooFewWords = tooFewWords;
    table.rules.namedFormOnly = "option %1 needs -o: the named form names its output with -o";
    table.namedFormOption = "--output";
    table.namedRules.optionWords = OptionWords::Dashed;
    table.namedRules.twiceIsError = true;
    table.namedRules.fewestWords = 1;
    table.namedRules.tooFewWords = noNamedWord;
    table.namedRules.mostWords = 1;
    table.namedRules.tooManyWords = "a positional output word and -o cannot be mixed";
}

bool holdsOption(const QList<QByteArray> &arguments, const QList<QByteArray> &spellings)
{
    for (const QByteArray &word : arguments) {
        if (word == EndOfOptions)
            return false;
        const std::optional<ValuedWord> valued = valuedWord(word);
        if (spellings.contains(word) || (valued && spellings.contains(valued->spelling)))
            return true;
    }
    return false;
}

bool given(const CommandLine &line, const QByteArray &name)
{
    for (const GivenOption &option : line.options) {
        if (option.name == name)
            return true;
    }
    return false;
}

QByteArray optionValue(const CommandLine &line, const QByteArray &name)
{
    const QList<QByteArray> values = optionValues(line, name);
    return values.isEmpty() ? QByteArray() : values.last();
}

QList<QByteArray> optionValues(const CommandLine &line, const QByteArray &name)
{
    QList<QByteArray> values;
    for (const GivenOption &option : line.options) {
        if (option.name == name)
            values.append(option.value);
    }
    return values;
}

namespace {

// A row of the help: the label two blanks in, its help from the column on,
// on the label's line when the label leaves two blanks before the column,
// else from the next line.
QByteArray helpRow(const CommandRow &row, int column)
{
    QByteArray text = "  " + row.label;
    const QByteArray indent(column, ' ');
    if (text.size() + 2 > column && !row.help.isEmpty())
        text += '\n' + indent;
    else
        text += QByteArray(column - text.size(), ' ');
    return text + row.help.join('\n' + indent) + '\n';
}

// The text with the program's name in place of "%1", in the form of every
// word in a message.
QByteArray named(QByteArray text, const QByteArray &program)
{
    return text.replace("%1", displayName(program).toUtf8());
}

QByteArray synopsisText(const CommandTable &table, const QByteArray &program)
{
    QByteArray text;
    for (const QByteArray &line : table.synopsis)
        text += named(line, program) + '\n';
    return text;
}

} // namespace

QByteArray helpText(const CommandTable &table, const QByteArray &program)
{
    QByteArray text = synopsisText(table, program) + table.description;
    for (const CommandRow &row : table.rows) {
        if (!row.label.isEmpty())
            text += helpRow(row, table.column);
    }
    return text + table.epilogue;
}

QByteArray usageText(const CommandTable &table, const QByteArray &program, bool namedForm)
{
    const QByteArray &usage = namedForm ? table.namedUsage : table.usage;
    return usage.isEmpty() ? synopsisText(table, program) : named(usage, program) + '\n';
}

QByteArray versionText(const CommandTable &table, const QByteArray &version)
{
    return table.program + ' ' + version + '\n';
}

std::optional<QByteArray> helpOrVersion(const CommandLine &line, const CommandTable &table,
                                        const QByteArray &program, const QByteArray &version)
{
    if (given(line, "--help"))
        return helpText(table, program);
    if (given(line, "--version"))
        return versionText(table, version);
    return std::nullopt;
}
