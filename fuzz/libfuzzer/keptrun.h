// A run with a console that keeps what the program says: what the runs of
// programruns.h share. Each program's run is in a file of its own, so that a
// target links only the programs it runs.
#pragma once

#include "console.h"
#include "programruns.h"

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
