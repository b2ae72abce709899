// Reading command lines against a table: which words are options, which
// are positional, the named form, and the mistakes; and the help written
// from a table.
#include "commandline.h"

#include <gtest/gtest.h>

namespace {

// A check hands back the text of the error, and an empty text means the value is accepted. For
// "ab" the size is 2 and the null QString lets it through; for "abc" it is 3, and the row expects:
// odd value "abc".
QString evenOnly(const QByteArray &value)
{
    // The size counts bytes, not characters, because a value reaches a check as raw bytes; they
    // are decoded only for the message. An empty value has size 0 and passes.
    return value.size() % 2 == 0 ? QString() : QStringLiteral("odd value \"%1\"").arg(QString::fromUtf8(value));
}

// A compiler's command line: options before the words by position, at
// least two words; or, with -o, options anywhere and one positional word.
CommandTable compilerTable()
{
    // Each call builds a new table, so a test may change its own, as the usage test below does,
    // without touching the others.
    CommandTable t;
    t.program = "compile";
    // A row holds the spellings, the kind of value, the place, the label, the help lines, the
    // check and the text for when the option is missing. The first spelling is the name an option
    // is reported under: -o out is read as --output=out. The nullptr in the --output row stands
    // for no check and is there only to reach the last field.
    t.rows = {
        {{"--strict"}, OptionValue::None, OptionPlace::Anywhere, "--strict", {"warnings fail"}},
        {{"--header"}, OptionValue::Once, OptionPlace::Anywhere, "--header FILE", {"writes a header"}},
        {{"--output", "-o"}, OptionValue::Once, OptionPlace::NamedForm, "output", {"(-o) the output"}, nullptr,
         "no output"},
        {{"--blob"}, OptionValue::Repeated, OptionPlace::NamedForm, "blobs", {"(--blob) the blobs"}},
        {{"--even"}, OptionValue::Once, OptionPlace::Anywhere, {}, {}, evenOnly},
    };
    // Called after the rows are assigned, since a later assignment to t.rows would drop any row
    // added here. The first text is the error for fewer than two words by position, the second for
    // the named form without its word.
    addCompilerForms(t, "two words needed", "no input");
    return t;
}

// A decoder's command line: options anywhere, any word that begins with
// "--" an option, a flag or a value given again taken again.
CommandTable decoderTable()
{
    CommandTable t;
    t.program = "decode";
    t.rows = {
        {{"--json"}, OptionValue::None, OptionPlace::Anywhere, "--json", {"JSON"}},
        {{"--base"}, OptionValue::Once, OptionPlace::Anywhere, "--base HEX", {"the base"}},
        {{"--version"}, OptionValue::None, OptionPlace::Lone, "--version", {"the version"}},
    };
    // This makes an unknown --verbose an error wherever it stands, while the compiler's table lets
    // it begin the words. A single dash is not enough: -x and - stay words.
    t.rules.optionWords = OptionWords::DoubleDashed;
    // The %1 becomes the option's name, so --base at the end gives "--base needs a value" in place
    // of the "option --base needs a value" wording seen with the compiler's table.
    t.rules.missingValue = "%1 needs a value";
    return t;
}

// The same without "--" as the end of the options: it is an unknown option.
CommandTable decoderWithoutEndTable()
{
    CommandTable t = decoderTable();
    // The one setting that differs from the decoder's table, so a different result for the same
    // words comes from it alone: with "--" and "f", the one table skips "--" and the other refuses
    // it.
    t.rules.doubleDashEndsOptions = false;
    return t;
}

// What was read, in one line: "error: TEXT", or the options as NAME=VALUE,
// then "|" and the positional words; "named" first for the named form.
std::string described(const CommandLine &line)
{
    // An error hides the rest: a row that expects one says nothing about options or words read
    // before it.
    if (!line.error.isEmpty())
        return "error: " + line.error.toStdString();
    QList<QByteArray> parts;
    if (line.named)
        parts << "named";
    // Options are shown in the order of the list, repeated ones included. The '=' is put in for
    // flags too, so --strict shows as "--strict=" and looks the same as an option with an empty
    // value.
    for (const GivenOption &option : line.options)
        parts << option.name + '=' + option.value;
    // The bar is there even with nothing on one side of it, which keeps an option apart from a
    // word of the same spelling: "--help= |" is an option, "| --help out" two words.
    parts << "|";
    parts += line.words;
    // The parts stay bytes all the way and are never decoded, so a byte such as \xfe, which is not
    // UTF-8, can be compared as it was given.
    return parts.join(' ').toStdString();
}

// One case of the table-driven test. The table is held as a function and called in the test body,
// so each case reads against a table of its own.
struct ReadRow {
    const char *what;
    CommandTable (*table)();
    // The arguments alone, without the program's name before them.
    QList<QByteArray> words;
    // The expected result, in the form that described() writes.
    const char *read;
};

// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of
// ReadRow. Without it a failing case would print its row as raw bytes.
void PrintTo(const ReadRow &row, std::ostream *out)
{
    *out << row.what;
}

class ReadCommandLine : public testing::TestWithParam<ReadRow> {};

TEST_P(ReadCommandLine, readsTheWordsAgainstTheTable)
{
    const ReadRow &row = GetParam();
    // The left side is a std::string, so the two are compared by content and not by pointer. The
    // row's own text is added because the generated test name carries only an index.
    EXPECT_EQ(described(readCommandLine(row.words, row.table())), row.read) << row.what;
}

// Several rows fix which rule wins. In "in --header -o" the -o selects the named form although
// --header then takes it as its value, so the result is "no output"; in "--header -o" the word is
// missing too, and "no input" comes first. Likewise a missing value is reported before an option
// given twice. In "n\xfe.bin" the dot ends the escape; a hex digit right after \xfe would be read
// as part of it.
const ReadRow readRows[] = {
    // By position: options until the first word, and only the table's.
    {"nothing", compilerTable, {}, "error: two words needed"},
    {"one word", compilerTable, {"--strict", "in"}, "error: two words needed"},
    {"one word after --", compilerTable, {"--", "in"}, "error: two words needed"},
    {"words only", compilerTable, {"in", "out", "1f800"}, "| in out 1f800"},
    {"options before the words", compilerTable, {"--strict", "--header", "h.h", "in", "out"},
     "--strict= --header=h.h | in out"},
    {"an option after a word is a word", compilerTable, {"in", "--strict", "out"}, "| in --strict out"},
    {"an unknown option begins the words", compilerTable, {"--verbose", "in"}, "| --verbose in"},
    {"a named-form option by position needs -o", compilerTable, {"--blob", "b", "in", "out"},
     "error: option --blob needs -o: the named form names its output with -o"},
    {"a named-form option after an option needs -o", compilerTable, {"--strict", "--blob", "b", "in", "out"},
     "error: option --blob needs -o: the named form names its output with -o"},
    // Among the words too: read by position, `gattcompile in.xml --listing=l.txt`
    // wrote the image to a file of that name.
    {"a named-form option after the first word needs -o", compilerTable, {"in", "out", "--blob", "b"},
     "error: option --blob needs -o: the named form names its output with -o"},
    {"a named-form option with its value after the first word needs -o", compilerTable, {"in", "--blob=l.txt"},
     "error: option --blob needs -o: the named form names its output with -o"},
    {"an option of both forms after the first word is a word", compilerTable, {"in", "out", "--strict"},
     "| in out --strict"},
    {"a named-form option after -- is a word", compilerTable, {"--", "--blob", "b", "in"}, "| --blob b in"},
    {"-- ends the options", compilerTable, {"--strict", "--", "--header", "out"}, "--strict= | --header out"},
    {"a second -- is a word", compilerTable, {"--", "in", "--"}, "| in --"},
    {"a value may look like an option", compilerTable, {"--header", "--strict", "in", "out"},
     "--header=--strict | in out"},
    {"an empty value", compilerTable, {"--header", "", "in", "out"}, "--header= | in out"},
    {"a value given again by position is taken again", compilerTable, {"--header", "a", "--header", "b", "in", "out"},
     "--header=a --header=b | in out"},
    {"a missing value", compilerTable, {"--strict", "--header"}, "error: option --header needs a value"},
    {"a value that fails its check", compilerTable, {"--even", "abc", "in", "out"}, "error: odd value \"abc\""},
    {"a value that passes its check", compilerTable, {"--even", "ab", "in", "out"}, "--even=ab | in out"},
    // A lone option is one only alone.
    {"a lone option", compilerTable, {"--help"}, "--help= |"},
    {"a lone option beside a word is a word", compilerTable, {"--help", "out"}, "| --help out"},
    {"a lone option in the named form is unknown", compilerTable, {"-o", "out", "--help"},
     "error: unknown option --help"},
    // The named form: -o or --output before any --.
    {"-o selects the named form", compilerTable, {"in", "-o", "out"}, "named --output=out | in"},
    {"options on both sides of the word", compilerTable, {"--blob", "a", "in", "--strict", "--output", "out", "--blob", "0"},
     "named --blob=a --strict= --output=out --blob=0 | in"},
    {"- alone is a word", compilerTable, {"-", "-o", "out"}, "named --output=out | -"},
    {"-- ends the options in the named form too", compilerTable, {"-o", "out", "--", "-in"},
     "named --output=out | -in"},
    {"-o after -- is a word, by position", compilerTable, {"--", "in", "-o"}, "| in -o"},
    {"the named form's word missing", compilerTable, {"-o", "out", "--strict"}, "error: no input"},
    {"the named form's -o taken as a value", compilerTable, {"in", "--header", "-o"}, "error: no output"},
    {"too few words come before an option left out", compilerTable, {"--header", "-o"}, "error: no input"},
    {"a second word", compilerTable, {"in", "-o", "out", "more"},
     "error: a positional output word and -o cannot be mixed"},
    {"an unknown option, as given", compilerTable, {"in", "-o", "out", "-x"}, "error: unknown option -x"},
    {"a flag given twice", compilerTable, {"--strict", "in", "-o", "out", "--strict"},
     "error: option --strict is given twice"},
    {"a value given twice, by another spelling", compilerTable, {"-o", "a", "--output", "b"},
     "error: option --output is given twice"},
    {"a missing value comes before given twice", compilerTable, {"in", "-o", "a", "-o"},
     "error: option -o needs a value"},
    {"-o without its value", compilerTable, {"in", "-o"}, "error: option -o needs a value"},
    // A decoder: any word with "--" is an option, wherever it stands.
    {"options after the word", decoderTable, {"file", "--json", "--base", "10"}, "--json= --base=10 | file"},
    {"a flag and a value given again", decoderTable, {"--json", "--base", "1", "f", "--json", "--base", "2"},
     "--json= --base=1 --json= --base=2 | f"},
    {"unknown", decoderTable, {"f", "--verbose"}, "error: unknown option --verbose"},
    {"-x is a word", decoderTable, {"-x", "-"}, "| -x -"},
    {"the table's missing value", decoderTable, {"f", "--base"}, "error: --base needs a value"},
    {"-- then words only", decoderTable, {"--", "--json", "--"}, "| --json --"},
    {"-- as an unknown option", decoderWithoutEndTable, {"--", "f"}, "error: unknown option --"},
    {"a lone option beside an option is unknown", decoderWithoutEndTable, {"--json", "--version"},
     "error: unknown option --version"},
    {"bytes that are no UTF-8 stay as given", decoderTable, {"n\xfe.bin"}, "| n\xfe.bin"},
    // A long option's value after '=', in its own word; a short option's
    // only in the next word.
    {"=VALUE by position", compilerTable, {"--header=h.h", "in", "out"}, "--header=h.h | in out"},
    {"an empty =VALUE", compilerTable, {"--header=", "in", "out"}, "--header= | in out"},
    {"=VALUE checked as the next word is", compilerTable, {"--even=abc", "in", "out"}, "error: odd value \"abc\""},
    {"=VALUE after the first word is a word", compilerTable, {"in", "--header=h.h", "out"}, "| in --header=h.h out"},
    {"an unknown =VALUE by position is a word", compilerTable, {"--verbose=1", "in"}, "| --verbose=1 in"},
    {"a flag with =VALUE by position", compilerTable, {"--strict=1", "in", "out"},
     "error: option --strict takes no value"},
    {"a named-form option with =VALUE by position needs -o", compilerTable, {"--blob=b", "in", "out"},
     "error: option --blob needs -o: the named form names its output with -o"},
    {"a lone flag with =VALUE", compilerTable, {"--help=x"}, "error: option --help takes no value"},
    {"--output=VALUE selects the named form", compilerTable, {"in", "--output=out"}, "named --output=out | in"},
    {"--output=VALUE before the word", compilerTable, {"--output=out", "in"}, "named --output=out | in"},
    {"an empty --output=", compilerTable, {"in", "--output="}, "named --output= | in"},
    {"-o=VALUE", compilerTable, {"in", "-o=out"},
     "error: option -o takes its value in the next word, not after '='"},
    {"-o=VALUE beside -o", compilerTable, {"in", "-o", "out", "-o=x"},
     "error: option -o takes its value in the next word, not after '='"},
    {"--output=VALUE after -- is a word, by position", compilerTable, {"--", "in", "--output=out"},
     "| in --output=out"},
    {"a repeated option with =VALUE, empty, and '=' in the value", compilerTable,
     {"in", "-o", "out", "--blob=a", "--blob=", "--blob", "b", "--blob=c=d"},
     "named --output=out --blob=a --blob= --blob=b --blob=c=d | in"},
    {"a flag with =VALUE in the named form", compilerTable, {"in", "-o", "out", "--strict=yes"},
     "error: option --strict takes no value"},
    {"an unknown =VALUE in the named form", compilerTable, {"in", "-o", "out", "--verbose=1"},
     "error: unknown option --verbose"},
    {"an unknown short =VALUE in the named form", compilerTable, {"in", "-o", "out", "-x=1"},
     "error: unknown option -x"},
    {"=VALUE given twice", compilerTable, {"in", "-o", "out", "--output=again"},
     "error: option --output is given twice"},
    {"=VALUE after -- in the named form is a word", compilerTable, {"-o", "out", "--", "--blob=a"},
     "named --output=out | --blob=a"},
    {"=VALUE in a decoder, anywhere", decoderTable, {"f", "--base=10", "--json"}, "--base=10 --json= | f"},
    {"=VALUE holding '=', and empty", decoderTable, {"--base=a=b", "f", "--base="}, "--base=a=b --base= | f"},
    {"a flag with =VALUE in a decoder", decoderTable, {"--json=yes", "f"}, "error: option --json takes no value"},
    {"an unknown =VALUE in a decoder", decoderTable, {"f", "--verbose=1"}, "error: unknown option --verbose"},
    {"=VALUE after -- in a decoder is a word", decoderTable, {"--", "--base=1"}, "| --base=1"},
    {"-x=VALUE in a decoder is a word", decoderTable, {"-x=1"}, "| -x=1"},
    {"--=VALUE names no option", decoderTable, {"--=1"}, "error: unknown option --=1"},
    {"a lone flag with =VALUE alone", decoderWithoutEndTable, {"--version=1"},
     "error: option --version takes no value"},
    {"a lone flag with =VALUE beside a word is unknown", decoderWithoutEndTable, {"--version=1", "f"},
     "error: unknown option --version"},
    {"a flag with =VALUE without --", decoderWithoutEndTable, {"--json=", "f"}, "error: option --json takes no value"},
};

// Makes one test of each row, named by its index, so a row put in the middle renumbers those after
// it.
INSTANTIATE_TEST_SUITE_P(Rows, ReadCommandLine, testing::ValuesIn(readRows));

// This plain test can share its name with the class above because the instantiated suite is called
// Rows/ReadCommandLine: GoogleTest sees two suites, not one with two fixtures.
TEST(ReadCommandLine, optionValuesAreFoundByName)
{
    // The -o allows --blob on both sides of the word, and the second --blob takes the empty string
    // as its value.
    const CommandLine line = readCommandLine({"-o", "out", "--blob", "a", "in", "--blob", "", "--blob", "c"},
                                             compilerTable());
    EXPECT_TRUE(given(line, "--output"));
    // Lookup goes by the row's first spelling, not by what was typed: the line says -o, yet only
    // --output is found.
    EXPECT_FALSE(given(line, "-o"));
    EXPECT_FALSE(given(line, "--header"));
    EXPECT_EQ(optionValue(line, "--output"), "out");
    // The values come in the order given, and the empty one keeps its place.
    EXPECT_EQ(optionValues(line, "--blob"), (QList<QByteArray>{"a", "", "c"}));
    // Of several values the last one counts.
    EXPECT_EQ(optionValue(line, "--blob"), "c");
    // An option left out gives an empty value, which compares equal to one given as empty; given()
    // is what tells the two apart.
    EXPECT_EQ(optionValue(line, "--header"), QByteArray());
}

// holdsOption gets no table, only the words and the spellings to look for, so a plain word such as
// "a" does not end the search; "--" does.
TEST(HoldsOption, looksOnlyBeforeTheEndOfTheOptions)
{
    EXPECT_TRUE(holdsOption({"a", "--diff", "b"}, {"--diff"}));
    // One matching spelling of the list is enough.
    EXPECT_TRUE(holdsOption({"a", "-o"}, {"--output", "-o"}));
    EXPECT_FALSE(holdsOption({"a", "--", "--diff"}, {"--diff"}));
    EXPECT_FALSE(holdsOption({"a", "--", "--diff=1"}, {"--diff"}));
}

TEST(HoldsOption, takesTheSpellingWithAValueToo)
{
    EXPECT_TRUE(holdsOption({"--diff=1"}, {"--diff"}));
    EXPECT_TRUE(holdsOption({"a", "--output=x"}, {"--output", "-o"}));
    EXPECT_TRUE(holdsOption({"--output="}, {"--output", "-o"}));
    // The short spelling with '=' counts as held, although readCommandLine refuses it with an
    // error of its own.
    EXPECT_TRUE(holdsOption({"-o=x"}, {"--output", "-o"}));
    // Four near misses: a longer name, a value joined to -o without '=', a shorter name, and the
    // option standing after the '='. The part before '=' has to match a spelling in full.
    EXPECT_FALSE(holdsOption({"--outputs=x", "-ox", "--out=x", "x=--output"}, {"--output", "-o"}));
}

// The rows' labels two blanks in, the help at the column, a label too long
// for it on a line of its own; rows without a label are not listed.
TEST(HelpText, laysTheRowsOutAtTheColumn)
{
    CommandTable t;
    t.program = "tool";
    // With the column at 10 and labels starting after two blanks, "--bb N" ends at 8 and leaves
    // two blanks before its help, while "--ccc LONG" ends at 12 and pushes its help to the next
    // line. The last row has no spelling at all: it only adds a line to the help.
    t.rows = {
        {{"--a"}, OptionValue::None, OptionPlace::Anywhere, "--a", {"first line", "second line"}},
        {{"--bb"}, OptionValue::Once, OptionPlace::Anywhere, "--bb N", {"fits"}},
        {{"--ccc"}, OptionValue::Once, OptionPlace::Anywhere, "--ccc LONG", {"below the label"}},
        {{"--hidden"}, OptionValue::None, OptionPlace::Lone, {}, {}},
        {{}, OptionValue::None, OptionPlace::Anywhere, "--", {"ends the options"}},
    };
    // The name replaces %1 in each line, and each line gets its line feed from helpText; the
    // description and the epilogue bring their own.
    t.synopsis = {"usage: %1 [--a] file", "       %1 --help"};
    t.description = "Does a thing.\n\n";
    t.column = 10;
    t.epilogue = "\nExit status 0.\n";
    EXPECT_EQ(helpText(t, "./tool"), QByteArray("usage: ./tool [--a] file\n"
                                                "       ./tool --help\n"
                                                "Does a thing.\n"
                                                "\n"
                                                "  --a     first line\n"
                                                "          second line\n"
                                                "  --bb N  fits\n"
                                                "  --ccc LONG\n"
                                                "          below the label\n"
                                                "  --      ends the options\n"
                                                "\n"
                                                "Exit status 0.\n"));
}

TEST(UsageText, isTheFormsUsageOrTheSynopsis)
{
    CommandTable t = compilerTable();
    // With only the synopsis set, the usage text falls back to it.
    t.synopsis = {"usage: %1 file"};
    EXPECT_EQ(usageText(t, "prog", false), "usage: prog file\n");
    // Once set, a form's usage takes the place of the synopsis and is not added to it; the last
    // argument picks the named form's text.
    t.usage = "usage: %1 in out";
    t.namedUsage = "usage: %1 in -o out";
    EXPECT_EQ(usageText(t, "prog", false), "usage: prog in out\n");
    EXPECT_EQ(usageText(t, "prog", true), "usage: prog in -o out\n");
    // The program's name in the display form of every word of a message.
    EXPECT_EQ(usageText(t, "p\xfe", false), "usage: p\xef\xbf\xbd in out\n");
    // The name here is the table's own program, not the one passed in for the usage.
    EXPECT_EQ(versionText(t, "1.2"), "compile 1.2\n");
}

} // namespace
