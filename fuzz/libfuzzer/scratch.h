// The folder of the runs' files and a run with a console that keeps what
// the program says: what the runs of programruns.h share. Each program's run
// is in a file of its own, so that a target links only the programs it runs.
#pragma once

#include "console.h"
#include "programruns.h"

#include <QByteArray>

// The path of the named file in the folder, made once per process in
// memory where the system has a memory file system (/dev/shm).
QByteArray scratchPath(const char *name);

// Writes the file whole; stops the process when it cannot.
void putFile(const QByteArray &path, const QByteArray &content);

// The file's content; a null array when there is none.
QByteArray takeFile(const QByteArray &path);

template <typename Run>
ProgramRun runKept(Run run)
{
    Console console;
    console.keep = true;
    ProgramRun result;
    result.status = run(console);
    result.out = console.output;
    result.err = console.errors;
    return result;
}
