// Ending the run on a broken rule or on memory that cannot be had.
#include "run/fatal.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

void fatal_error(const char* message) {
    std::fputs(message, stdout);
    std::exit(1);
}

void out_of_memory() {
    // Workers may run short together; the first one reports and ends the
    // process, any other waits for that end rather than racing it in exit.
    static std::atomic_flag reported = ATOMIC_FLAG_INIT;
    if (reported.test_and_set())
        for (;;) pause();
    std::fputs("Could not allocate memory.\n", stderr);
    std::exit(1);
}
