/*
 * Prints text through one shared stdout stream, flushed after each message.
 */
#include "output.h"

#include <QIODevice>

#include <cstdio>
#include <cstdlib>

Output::Output(QObject *parent) : QObject(parent), stream(stdout, QIODevice::ReadWrite) {}

void Output::write(QString str)
{
    stream << str;
    stream.flush();
}

void Output::error(QString str)
{
    stream << str << Qt::endl;
    stream.flush();
    // exit() does not run the destructors of callers' local objects.
    std::exit(1);
}
