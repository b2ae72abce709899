// Running one of the compilers as a firmware build does: a fresh process,
// its own folder, standard output and error captured, a time limit, and the
// peak resident memory that the kernel measured for it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct Execution {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;  // when the process exited
    int signal = 0;     // when a signal ended it
    long peakRssKiB = 0;
    double seconds = 0;
    QByteArray out;
    QByteArray err;
};

// Runs program with arguments in folder dir, standard input empty. Once the
// process has had timeoutMs milliseconds of processor time, or ten times
// that of wall time, it is killed (with its process group) as hung.
Execution execute(const QString &program, const QStringList &arguments, const QString &dir, int timeoutMs);

// The whole content of a file, or a null array when it does not exist.
QByteArray fileContent(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);
