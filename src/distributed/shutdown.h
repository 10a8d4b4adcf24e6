// How a distributed run ends: every process together where they all know
// the outcome, and the whole job at once where one process fails alone.
#pragma once

namespace hevrit {

// Installs the exit handling and, on every process but rank 0, silences
// standard output for the whole run and standard error until
// leave_lockstep(): what every process would print alike is printed once.
void begin_distributed_run();

// From here on the processes may fail alone: an exit that does not come
// through end_run takes the whole job down.
void leave_lockstep();

// Whether leave_lockstep() has been called.
bool lockstep_ended();

// Ends the run on every process with the given status. Collective: every
// process must call it at the same point.
[[noreturn]] void end_run(int status);

// Ends the run of a process that reaches the end normally. Collective.
void finish_run();

}  // namespace hevrit
