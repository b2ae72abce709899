// The two options every program of the tool chain answers: a lone --help or
// --version. With other words beside it, such a word is a file name like any
// other, so that no existing command line changes meaning.
#pragma once

// Prints the help text or "program version" when the command line is exactly
// one of the two options, and sets *status to the exit status; returns
// false, printing nothing, for any other command line.
bool answerLoneOption(int argc, char **argv, const char *program, const char *version, const char *helpText,
                      int *status);
