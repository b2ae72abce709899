#include "loneoption.h"

#include <cstdio>
#include <cstring>

bool answerLoneOption(int argc, char **argv, const char *program, const char *version, const char *helpText,
                      int *status)
{
    if (argc != 2)
        return false;
    if (std::strcmp(argv[1], "--help") == 0)
        std::fputs(helpText, stdout);
    else if (std::strcmp(argv[1], "--version") == 0)
        std::printf("%s %s\n", program, version);
    else
        return false;
    *status = std::fflush(stdout) == 0 ? 0 : 1;
    return true;
}
