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
    QString error; // an option without its value; empty when all is well
};

// Reads argv[1] onwards: the flags and the options that take the next word
// as their value, as the program defines them.
CommandLine readCommandLine(int argc, char **argv, const QStringList &flags,
                            const QStringList &valueOptions = QStringList());
