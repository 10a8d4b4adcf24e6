// Ending the run on a broken rule.
#include "run/fatal.h"

#include <cstdio>
#include <cstdlib>

void fatal_error(const char* message) {
    std::fputs(message, stdout);
    std::exit(1);
}
