// The one way a broken rule ends the run.
#pragma once

// Writes message unchanged to standard output (it carries its own line
// break) and ends the process with status 1.
[[noreturn]] void fatal_error(const char* message);
