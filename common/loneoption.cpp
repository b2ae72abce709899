/*
 * Matches a sole argument exactly, case included, and hands the console one finished text.
 */
#include "loneoption.h"

bool answerLoneOption(const QList<QByteArray> &arguments, const char *program, const char *version,
                      const char *helpText, Console &console)
{
    // An empty list also leaves here, so first() below has an element.
    if (arguments.size() != 1)
        return false;
    if (arguments.first() == "--help")
        print(console, Error::StandardOutput, QByteArray(helpText));
    else if (arguments.first() == "--version")
        print(console, Error::StandardOutput, QByteArray(program) + ' ' + version + '\n');
    else
        return false;
    return true;
}
