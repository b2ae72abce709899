// The command line of every program of the tool chain, read from one table
// that each program declares: its options, its positional words, how the
// words are told apart, and the text its --help prints.
//
// The words are bytes, as the command line gives them: a file's name is used
// byte for byte. They become text once, through displayName(), and only in
// a message.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// What an option takes after it.
enum class OptionValue {
    None,     // nothing: a flag
    Once,     // the next word, its value
    Repeated, // the next word, and the option may stand again, its values in order
};

// Where an option's spellings are one.
enum class OptionPlace {
    Anywhere,  // in either form of the command line
    Lone,      // only as the one word of the command line (--help, --version);
               // beside other words it is a word like any other
    NamedForm, // only in the named form: an option that names a positional word
};

// One row of a program's table: an option, a row of the help, or both.
struct CommandRow {
    QList<QByteArray> spellings;   // the option's spellings, its name first; none: a row of the help only
    OptionValue value = OptionValue::None;
    OptionPlace place = OptionPlace::Anywhere;
    QByteArray label;              // what the help lists, such as "--base HEX" or "inputfile"; empty: not listed
    QList<QByteArray> help;        // the help's lines beside the label
    // The value's mistake, as the usage diagnostic says it; an empty text
    // when the value is one the option takes. Null: any value.
    QString (*check)(const QByteArray &value) = nullptr;
    // The mistake of a command line without this option, in a form in
    // which it is one. Null: the option may be left out.
    const char *whenLeftOut = nullptr;
};

// Which words that are not a row's spelling are still options (unknown ones).
enum class OptionWords {
    Known,        // none: such a word is a positional word
    Dashed,       // those that begin with '-', but "-" alone
    DoubleDashed, // those that begin with "--"
};

// How the words of one form of the command line are told apart.
struct CommandRules {
    OptionWords optionWords = OptionWords::Known;
    bool optionsBeforeWords = false;   // the first positional word ends the options
    bool doubleDashEndsOptions = true; // the word "--" ends the options, and is no word itself
    bool twiceIsError = false;         // an option that does not repeat may not be given twice
    int fewestWords = 0;               // how many positional words at the least
    const char *tooFewWords = "";      // the mistake of fewer
    int mostWords = -1;                // how many positional words at the most; -1: any number
    const char *tooManyWords = "";     // the mistake of one word more
    const char *missingValue = "option %1 needs a value"; // %1: the option as given
    const char *valueToFlag = "option %1 takes no value";  // a flag given "=VALUE"; %1: the option as given
    // The mistake of an option of the named form given in this one, where
    // options are read; %1: the option as given. Null: such a word is read
    // as any other.
    const char *namedFormOnly = nullptr;
};

struct CommandTable {
    QByteArray program; // the program's own name, as --version says it
    QList<CommandRow> rows;
    CommandRules rules;
    // The named form: a command line that holds a spelling of this option
    // before any "--" is read by namedRules, and the rows placed in the
    // named form are options there. Empty: the program has one form.
    QByteArray namedFormOption;
    CommandRules namedRules;

    // The help: the synopsis lines ("%1" stands for the program's name), the
    // text before the rows and after them, as they are printed, and the
    // column at which the rows' help begins.
    QList<QByteArray> synopsis;
    QByteArray description;
    int column = 0;
    QByteArray epilogue;
    // The usage printed after a mistake, in either form ("%1": the
    // program's name); empty: the synopsis.
    QByteArray usage;
    QByteArray namedUsage;
};

// The two forms of a compiler's command line, and its lone --help and
// --version. By position: the table's options before the words; an option
// of the named form there is a mistake, so that its value is never taken
// for a file by position. Named, when the table's row "--output" (also
// "-o") stands before any "--", alone or with "=VALUE": any word that
// begins with '-' is an option, wherever it stands, none but a repeated one
// given twice, and one positional word. The mistakes of too few words are
// the compiler's own.
void addCompilerForms(CommandTable &table, const char *tooFewWords, const char *noNamedWord);

// An option as the command line gives it, by its name (its row's first
// spelling), with its value: empty for a flag.
struct GivenOption {
    QByteArray name;
    QByteArray value;
};

// What a command line says against a table.
struct CommandLine {
    QList<GivenOption> options; // in the order given
    QList<QByteArray> words;    // the positional words, in order
    bool named = false;         // read in the named form, or meant for it: its usage goes with the mistake
    QString error;              // the mistake, as the usage diagnostic says it; empty when all is well
};

// Reads the words after the program's name against the table. A long
// option that takes a value takes it in the next word or after '=' in its
// own ("--base=1f000"; "--listing=" is an empty value); a short one only in
// the next word. The first mistake ends the reading; then come too few
// words, then an option left out that may not be.
CommandLine readCommandLine(const QList<QByteArray> &arguments, const CommandTable &table);

// Whether a word before any "--" is one of the spellings, alone or with a
// value after '=' ("--output=x").
bool holdsOption(const QList<QByteArray> &arguments, const QList<QByteArray> &spellings);

// Whether the option of this name was given.
bool given(const CommandLine &line, const QByteArray &name);
// The value given last to the option of this name; empty when it was not given.
QByteArray optionValue(const CommandLine &line, const QByteArray &name);
// Every value given to the option of this name, in order.
QList<QByteArray> optionValues(const CommandLine &line, const QByteArray &name);

// The --help text: the synopsis, the description, a line or more for each
// row with a label, the epilogue. program stands for "%1".
QByteArray helpText(const CommandTable &table, const QByteArray &program);
// The usage printed after a mistake in the given form.
QByteArray usageText(const CommandTable &table, const QByteArray &program, bool named);
// What --version prints: the program's own name and the version.
QByteArray versionText(const CommandTable &table, const QByteArray &version);
// What the command line's --help (first) or --version asks to print, with
// program for "%1" in the help; nothing when it asks for neither.
std::optional<QByteArray> helpOrVersion(const CommandLine &line, const CommandTable &table,
                                        const QByteArray &program, const QByteArray &version);
