// The gattcompile driver: command line, files, and the order of the steps.
#pragma once

class Output;

// Runs one compilation; returns the program's exit status. Errors found in
// the description end the program from inside the console's error slot.
int compileGatt(Output &output, int argc, char **argv);
