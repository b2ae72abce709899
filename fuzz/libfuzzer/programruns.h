// The four programs run in process as a firmware build runs them, with a
// console that keeps what they say, and without files: gattcompile and
// hwcompile through their compilations in memory, the steps between
// reading their files and writing their outputs; gattdump and hwdump
// through their own run functions, given command lines, their file's bytes
// given from memory.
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
// when asked, compiled in memory: what it says and the bytes it makes (none
// after a failure).
struct GattRun {
    ProgramRun run;
    QByteArray output, listing, header;
};
GattRun compileGatt(const QByteArray &description, bool withHeader);

// hwcompile DOCUMENT OUTPUT [MEMORYMAP], compiled in memory: what it says
// and the block it makes (none after a failure).
struct HwRun {
    ProgramRun run;
    QByteArray block;
};
HwRun compileHw(const QByteArray &document, const QByteArray *memoryMap);

// gattdump OPTIONS... -- image.bin, the file holding these bytes.
ProgramRun dumpImage(const QByteArray &file, const QList<QByteArray> &options);

// hwdump [--json] block.bin, the file holding these bytes.
ProgramRun dumpBlock(const QByteArray &block, bool json);
