// The two options every program of the tool chain answers: a lone --help or
// --version. With other words beside it, such a word is a file name like any
// other, so that no existing command line changes meaning.
#pragma once

#include "console.h"

#include <QByteArray>
#include <QList>

// Prints the help text or "program version" when the words after the
// program's name are exactly one of the two options, and returns true;
// returns false, printing nothing, for any other command line.
bool answerLoneOption(const QList<QByteArray> &arguments, const char *program, const char *version,
                      const char *helpText, Console &console);
