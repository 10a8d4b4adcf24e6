// The command line: options, their checks and messages, the usage report,
// the version banner, the mesh-size advisory and the settings echo.
#pragma once

// Reads the options into run_params, applies the defaults of those not
// given, prints the advisory and the echo and fills output_params. Returns
// 0; every error ends the process.
int parse_command_line(int argc, char** argv);

// 1 when arg is an abbreviation of name at least min_len long, letters
// compared without regard to case; else 0.
int match_option(const char* arg, const char* name, int min_len);

// Prints an advisory when n is slow for the transform (a large prime
// factor).
void mesh_size_advisory(int n);
