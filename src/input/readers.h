// What the three heightfield readers share: the input they are handed (one
// open, seekable stream whose length is known, for a regular file the file
// itself, for a pipe the bytes read from it) and the shape of a refusal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "input/field_reader.h"
#include "input/read_field.h"

namespace hevrit::input {

struct source {
    std::FILE* file;       // positioned at the first byte of the format
    std::uint64_t length;  // bytes in the whole stream
    std::string name;      // as the user gave it, for the messages
};

// "-from: <name>: <why>\n".
read_field_result refuse(const source& in, const std::string& why);

// The refusal of an allocation of side x side heights that failed.
read_field_result no_memory(const source& in, std::uint64_t side);

// A library's message as part of one line: line breaks and other control
// characters become single spaces, and none is left at either end.
std::string one_line(const std::string& text);

// Checks the dimensions every format shares; empty when they are fine.
std::string check_shape(std::uint64_t width, std::uint64_t height, int max_side);

// The readers, each opened on a stream positioned at its format's first
// byte (for PGM after the two bytes of its magic number), or the refusal of
// the header.
opened_field open_pgm(const source& in, bool binary, int max_side);
opened_field open_png(const source& in, int max_side);
opened_field open_tiff(const source& in, int max_side);

// The refusal as the outcome of an opening.
opened_field refused(read_field_result r);

// Every line of an opened field and the checks after them: the whole field
// or the refusal. Room for the lines is taken at once when the reader's
// size is proven, else as they come.
read_field_result read_all(opened_field opened);

// The readers over a whole field: read_all of the openings.
read_field_result read_pgm(const source& in, bool binary, int max_side);
read_field_result read_png(const source& in, int max_side);
read_field_result read_tiff(const source& in, int max_side);

}  // namespace hevrit::input
