// The command line of a compiler: options first, then the positional words.
//
// An option is a word that begins with "--" and is one of the program's
// options; "--" ends the options. Any other word is the first positional
// word, so that every command line that worked before options existed
// keeps its meaning.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

struct CommandLine {
    QStringList words; // the positional words, in order
    QList<QByteArray> wordBytes; // the same words as the command line gives them
    QStringList flags; // the options without a value that were given
    QMap<QString, QString> values; // the options with a value, by name
    QMap<QString, QByteArray> valueBytes; // the same values as the command line gives them
    QMap<QString, QList<QByteArray>> repeatedBytes; // the named form's repeated options, in order
    bool named = false; // read in the named form
    QString error; // an option without its value; empty when all is well
};

// Reads the words after the program's name: the flags and the options that
// take the next word as their value, as the program defines them.
CommandLine readCommandLine(const QList<QByteArray> &arguments, const QStringList &flags,
                            const QStringList &valueOptions = QStringList());

// The named form: a command line that holds -o or --output before any "--"
// names every word by option ("gattcompile gatt.xml -o gatt.bin --base
// 1f800"), and its options may stand before or after the one positional
// word, the input. Without -o a command line is read as above, so that it
// keeps the meaning it always had.
bool isNamedForm(const QList<QByteArray> &arguments);

struct NamedOptions {
    QStringList flags;          // options without a value
    QStringList values;         // options with a value, each taken once
    QStringList repeated;       // options with a value that may be given again, in order
    QMap<QString, QString> aliases; // a short name and the option it stands for ("-o" for "--output")
};

// Reads a command line in the named form into the same record: the flags,
// each value by its option's long name (in values and valueBytes), the
// repeated ones in order in repeatedBytes, and the one positional word.
// An option given twice, an unknown option, a second positional word or a
// missing value is an error.
CommandLine readNamedCommandLine(const QList<QByteArray> &arguments, const NamedOptions &options);
