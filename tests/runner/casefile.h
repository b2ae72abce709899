// Reading a case file of the command-line tests (the format is described at
// the top of clitest.cpp): the steps shared by all cases, and every case with
// its own steps, each row of a table as a case of its own with its values in
// place of the placeholders. The runner runs these steps; the fuzzer takes
// the `file` fixtures among them as seeds.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace casefile {

struct Line {
    int number = 0;
    QString text;
};

// The lines of a here-document.
struct Block {
    QStringList lines;
    bool finalNewline = true;
    QByteArray text() const;
};

// One line of a case, with its here-document.
struct Step {
    Line line;
    QString verb;
    QStringList words; // after the verb, without a leading -n
    std::optional<Block> block;
    QString rest;  // the line after the verb, blanks as written
    QString error; // not empty: the line cannot be read, and the case fails there
};

struct Case {
    QString name;
    QList<Step> steps; // its own, run after the prologue's
    Line end;          // the case's last line, where its last run is judged
    bool hasEnd = false;
    int row = 0; // the line of its row, for a case of a table
};

struct CaseFile {
    QList<Step> prologue;
    QList<Case> cases;
    // Mistakes in the make-up of the file ("LINE: why"), such as a row
    // with too few values: a file with any is not run at all.
    QStringList errors;
};

// defaultName names the one case of a file without `case` lines.
CaseFile parse(const QByteArray &content, const QString &defaultName);

// The bytes of a hex block; nullopt, with the reason in *error, for a
// malformed group.
std::optional<QByteArray> hexBytes(const Block &block, QString *error);

// The step in one canonical text: its verb, its words, and its block as the
// bytes it stands for (a text, or hex bytes), whatever the spelling of the
// case file. Two steps with the same description do the same.
QString describe(const Step &step);

} // namespace casefile
