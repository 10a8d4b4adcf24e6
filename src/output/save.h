// The save loop: the field written line by line to the one output file, in
// the format that output_params selects, shifted when -peak was given.
#pragma once

#include <memory>
#include <span>

#include "output/output_file.h"
#include "synthesis/mesh.h"

struct output_params_record;

// Writes the n x n field. Returns after the file is complete and closed;
// every failure ends the process with status 1, leaving what was under the
// name before untouched.
void save_field(const complex_mesh& mesh, int n);

// Opens params.name and writes the header of params.file_type (for PNG,
// sets up the PNG writer). Ends the run through fatal_error when the file
// cannot be opened; returns null when the PNG set-up fails (its message is
// written, the file discarded).
std::unique_ptr<output_file> open_output_file(const output_params_record& params);

// The comment block of the two PGM formats: the settings that made the
// field, one option per line.
void write_header_comment(output_file& f, const output_params_record& params);

// Writes the low 8 bits of b.
void put_byte(output_file& f, unsigned b);

// Writes one output line of samples in the encoding of params.file_type,
// with its line end. False when the PNG library failed; other write failures
// are recorded in f.
bool write_row(output_file& f, const output_params_record& params, std::span<const float> row);

// Writes one sample in the encoding of output_params.file_type. For PNG,
// which is written a line at a time, it reports an internal error on
// standard error and writes nothing.
void write_value(output_file& f, float x);

// Writes the line end of the format: "\n" for the text formats, nothing
// otherwise.
void end_row(output_file& f, int file_type);

// Finishes the file (the PNG trailer first), closes it and puts it under its
// name. False when anything failed on the way; the file is then discarded.
bool close_output_file(output_file& f, const output_params_record& params);
