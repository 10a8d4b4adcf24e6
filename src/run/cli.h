// The command line of both programs: the option table, read by one loop
// into a settings value, the usage report, the version banner, the
// mesh-size advisory and the settings echo. Nothing here prints; the
// programs' entry points print what these functions return.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/settings.h"
#include "run/echo.h"  // the advisory and the echo the programs print
#include "synthesis/sequence.h"

namespace hevrit {

// What the option loop read: the settings, what only the programs use (the
// file to start from, the thread count, the help text) and the facts about
// which options were given that the rules after the loop need.
struct command_line {
    settings s;
    // -from: the heightfield file the run starts from in place of the
    // synthesis; its side is the mesh size, and it keeps its shape.
    std::optional<std::string> from_name;
    // -input: accepted for scripts that give it; nothing reads a file.
    std::optional<std::string> input_name;
    // -threads: worker threads; 0 means one per available core. The bytes
    // of the result never depend on it.
    int threads = 0;
    // -help: the text to print before ending with status 0; the loop stops
    // at it.
    std::optional<std::string> help;
    bool dimension_given = false;
    bool type_given = false;
    bool mesh_given = false;
    // The field of -from, once read_start_field has read it.
    std::optional<start_field> start;

    // The progress line on standard error: -1 as the terminal and
    // HEVRIT_NO_PROGRESS decide, 1 forced on (-bar), 0 off (-nobar).
    int progress_line = -1;
    // -pyramid: levels of the same world written, each half the side of
    // the one before; 1 is the one field of an ordinary run.
    int pyramid_levels = 1;

    // The cells the -from file marks as holding no value and the text of
    // its mark (start_file); empty when there are none.
    std::vector<std::uint8_t> nodata_cells;
    std::string nodata;
};

// Reads the options left to right. An error is the end of the run: its
// text and status (a usage report, a broken rule, and also -version, which
// ends the run after its text). -help is not an error: see help.
result<command_line> read_options(int argc, char** argv);

// Reads the file of -from, if given, into c.start; its side becomes the
// mesh size, which a -mesh given as well must agree with. Errors: the
// reader's refusal, or the disagreement, on standard output.
status read_start_field(command_line& c);

// What a -from file of side x side heights, and a GeoTIFF's georeference
// when it has one, tell the run of c: the side becomes the mesh size (a
// -mesh given as well must agree, else the error on standard output), and
// a TIFF written from the field keeps the file's place on the map unless
// -geo gives another. read_start_field applies it after reading.
status adopt_start_file(command_line& c, int side, std::optional<georeference> geo);

// The rules after the loop: -adim needs -dim, then validate().
status check_command_line(const command_line& c);

// 1 when arg is an abbreviation of name at least min_len long, letters
// compared without regard to case; else 0.
int match_option(const char* arg, const char* name, int min_len);

}  // namespace hevrit
