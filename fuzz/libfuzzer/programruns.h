// The four programs run in process as a firmware build runs them: their own
// run functions, given command lines, with a console that keeps what they
// say. Their files are in one folder made once per process, in memory where
// the system has a memory file system (/dev/shm).
#pragma once

#include <QByteArray>
#include <QList>

struct ProgramRun {
    int status = 0;
    QByteArray out; // standard output
    QByteArray err; // standard error
};

// The project configuration block given to gattcompile: one connection,
// core RAM end 0x0DAC, the PS store and packet buffer counts to be filled in.
QByteArray givenConfigBlock();

// A memory map such as the firmware core's linker leaves.
QByteArray exampleMemoryMap();

// gattcompile DESCRIPTION OUTPUT "" LISTING CONFIG, with --header HEADER
// when asked: the run and the files it leaves.
struct GattRun {
    ProgramRun run;
    QByteArray output, listing, header;
};
GattRun compileGatt(const QByteArray &description, bool withHeader);

// hwcompile DOCUMENT OUTPUT [MEMORYMAP]: the run and the block it leaves.
struct HwRun {
    ProgramRun run;
    QByteArray block;
};
HwRun compileHw(const QByteArray &document, const QByteArray *memoryMap);

// gattdump OPTIONS... -- FILE.
ProgramRun dumpImage(const QByteArray &file, const QList<QByteArray> &options);

// hwdump [--json] FILE.
ProgramRun dumpBlock(const QByteArray &block, bool json);
