// The gattcompile driver: command line, files, and the order of the steps.
#pragma once

// Runs one compilation with the program's command line, says on the console
// what it has to say, and returns the program's exit status.
int compileGatt(int argc, char **argv);
