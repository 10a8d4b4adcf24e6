// The one way a broken rule ends the run, and the end of a run that runs out
// of memory.
#pragma once

// Writes message unchanged to standard output (it carries its own line
// break) and ends the process with status 1.
[[noreturn]] void fatal_error(const char* message);

// The new-handler of the program: a buffer that cannot be had once the mesh
// is in place (a worker's share of the draws, a thread's state, the output
// buffer) ends the run as a mesh that cannot be had does, with a message on
// standard error and status 1, instead of an uncaught exception's abort.
[[noreturn]] void out_of_memory();
