// hevrit: fractal terrain heightfields by spectral synthesis, as a library.
//
// Fill a settings value, generate the field, then save it in any of the
// formats or use its samples directly:
//
//     #include <hevrit/hevrit.h>
//
//     hevrit::settings s;            // every member has its default
//     s.mesh_size = 1024;
//     s.seed = 42;                   // none: a seed from the clock
//     s.craters = true;
//     hevrit::result<hevrit::field> f = hevrit::generate_field(s);
//     if (!f) {
//         std::fputs(f.err().text().c_str(), stderr);
//         return 1;
//     }
//     float lowest = f->at(0, 0);   // line 0, position 0
//     s.format = hevrit::file_format::png;
//     s.name = "terrain.png";
//     if (hevrit::status st = hevrit::write_field(*f, s)) { /* st->text() */ }
//
// The library never prints, never exits and reads no global state: what
// the command-line program prints as it goes reaches the caller through the
// optional progress callback of run_options, and the thread count is an
// argument. Nor does it keep anything between calls: its working memory,
// the threads' scratch included, belongs to the call and goes with it. The same seed and settings
// give the same samples, bit for bit, for every thread count and on every machine, and write_field
// writes the same bytes as the hevrit program with the same options.
//
// The field. A field of mesh size N holds N x N floats in [0, 1], line
// after line: samples[line * N + position]. A line is what one line of a
// written picture shows (a row of a PNG or TGA from the top, a row of the
// Octave and MAT matrices); the peak shift of the settings is already
// applied. The lowest sample is exactly 0 and the highest is 1 (a constant
// field is 0 everywhere). The field is periodic: line N would repeat line 0
// and position N position 0, which is what settings::edge writes.
//
// Errors. generate_field and write_field return an error value instead of
// the result when they cannot go on, and never throw: error::kind says what
// went wrong (bad_settings, bad_input, out_of_memory, write_failed,
// internal), error::text() is the message the program would print (one or
// more lines, each ending in a line break), error::parts says which part
// belongs on standard output and which on standard error, and error::status
// is the program's exit status for it. A result is true when it holds the
// value; a status is true when it holds an error.
// Settings that break a rule are refused before any work with the message
// the command line gives for the same mistake (validate()). A file that
// cannot be written is removed; what was under its name before stays.
//
// Memory. generate_field needs about 8 (N + 4)^2 bytes while it works and
// returns 4 N^2 bytes; a mesh of 4096 takes about 128 MiB, one of 16384
// about 2 GiB.
// The library leaves the process's allocator as it is. The hevrit program
// sets glibc's mmap threshold to 64 KiB (mallopt(M_MMAP_THRESHOLD)), so that
// the buffers of a few hundred KiB its worker threads take and give back
// go back to the system at once instead of staying in every thread's arena
// beside the mesh; an embedder that sees that growth may do the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The settings value, the error values and the progress sink: installed
// beside this header.
#include "core/error.h"
#include "core/progress.h"
#include "core/settings.h"
#include "core/terrain_measures.h"
// HEVRIT_API, and HEVRIT_VERSION_MAJOR, _MINOR, _PATCH and _TEXT: the
// version of this header.
#include "export.h"
#include "hevrit/version.h"

namespace hevrit {

// The version of this header, "major.minor".
inline constexpr const char* version_text = HEVRIT_VERSION_TEXT;

// The version of the library the program runs with, which can be newer
// than the header it was built with: "major.minor", and major * 10000 +
// minor * 100 + patch.
HEVRIT_API const char* library_version_text();
HEVRIT_API int library_version();

// A finished heightfield; see the layout above.
struct field {
    int side = 0;                // N
    std::vector<float> samples;  // N * N values in [0, 1], line after line
    int seed = 0;                // the seed the field was made from
    // Where the highest sample lies (the first in line order on ties).
    int peak_line = 0;
    int peak_position = 0;
    // What the erosion stage changed, laid out as samples: each sample's
    // height after the stage less its height before, in the units of
    // samples (0..1 over the field's range; negative where the ground was
    // worn away, positive where material was laid down; craters not
    // included). Made only when the settings erode and ask for the
    // deposition mask; empty otherwise.
    std::vector<float> erosion_change;

    float at(int line, int position) const {
        return samples[static_cast<std::size_t>(line) * static_cast<std::size_t>(side) +
                       static_cast<std::size_t>(position)];
    }
};

// How a call runs: its worker threads (0: one per available core; the
// result never depends on it) and where its progress text goes. The
// callback receives the program's console text in order, as it would be
// printed: stream::out for the progress lines and dots, stream::err for
// messages of the PNG and TIFF libraries that do not stop the save. It is
// called from the calling thread or, during the crater stage, from one
// worker thread at a time; none means the text is dropped.
struct run_options {
    int threads = 0;
    std::function<void(stream to, std::string_view text)> progress;

    // How far the call has come, for a bar of the embedder's own: for each
    // stage that runs, (stage, 0, total) first, then (stage, done, total)
    // with done rising, at most about ten times a second, and last
    // (stage, total, total) when the stage is done (below total, perhaps
    // repeating the value before, only when an exception ends it). total is the same in every call
    // of a stage and at least 1; the units are the stage's own, only done / total means something.
    // Stages may overlap; progress_stage_name() names them. Called from one thread the call starts
    // for it, never from the calling thread and never twice at once; every call has returned when
    // the call does. The work never waits for it, and the samples do not
    // depend on it; one that throws is not called again during the call.
    std::function<void(progress_stage stage, std::uint64_t done, std::uint64_t total)> fraction;
};

// Every rule a settings value must follow, checked in a fixed order: the
// first failure is returned, with the message the command line gives.
[[nodiscard]] HEVRIT_API status validate(const settings& s);

// Generates the field of s. s is validated whole, its file settings
// included, so that a field made can also be written; s.name, s.format and
// s.edge are not used otherwise. To start from a file, pass its heights to
// generate_field_from.
HEVRIT_API result<field> generate_field(const settings& s, const run_options& options = {});

// The same, starting from the heights of another field (line after line,
// N = start.side, which must equal s.mesh_size) instead of a synthesis:
// the start is rescaled, eroded and cratered as s says; it keeps its shape
// (no limit, no exponent).
HEVRIT_API result<field> generate_field_from(const settings& s, const field& start,
                                             const run_options& options = {});

// Writes f in the format s.format under s.name (or the format's default
// name), with the shared edge when s.edge is set; PGM headers record the
// settings of s and the seed of f. f.side must equal s.mesh_size.
[[nodiscard]] HEVRIT_API status write_field(const field& f, const settings& s,
                                            const run_options& options = {});

// Writes the pictures s asks for beside f, as the hevrit program writes
// them with the same options: a shaded preview to s.preview_name (8-bit
// RGB, coloured by height with water below s.water, lit from the north-west,
// averaged down to 2048 when wider) and a normal map to s.normals_name
// (8-bit RGB, green up unless s.green_down; s.relief mesh samples per unit
// of height, by default N / 8), with the shared edge when s.edge is set and
// one-sided slopes at the border when s.wrap is not. Nothing when s names
// neither. f.side must equal s.mesh_size.
[[nodiscard]] HEVRIT_API status write_pictures(const field& f, const settings& s,
                                               const run_options& options = {});

// The masks of a field for texturing and water, as the hevrit program
// writes them with -masks: each an array of N x N values laid out as the
// field (line after line), the values the exact (TIFF) files hold.
//   flow       samples draining through each sample, itself included
//   rivers     1 where the drained area is at least s.river_area of the
//              field's, else 0
//   lakes      the depth of standing water: below s.water, or in a closed
//              depression filled to the level where it would spill
//   slope      degrees, at s.relief mesh samples per unit of height (by
//              default N / 8, as the pictures)
//   curvature  the Laplacian of the heights at that relief, per sample
//   wetness    ln(a / tan b), a the area drained per unit contour width in
//              field widths, tan b the slope (at least 0.001)
//   splat      4 bytes a sample adding up to 255: rock, grass, sand, snow
//   deposition what the erosion stage changed (f.erosion_change, which
//              it needs)
// The drainage is the erosion stage's: water leaves at the border with
// s.wrap off, else at the field's lowest samples; every difference wraps
// around the border as the field does, or is one-sided there.
struct masks {
    int side = 0;  // N
    std::vector<float> flow, rivers, lakes, slope, curvature, wetness;
    std::vector<std::uint8_t> splat;
    std::vector<float> deposition;
};

// The layers s.mask_files lists (every one but deposition when it lists
// none) of f; the others stay empty. f.side must equal s.mesh_size.
[[nodiscard]] HEVRIT_API result<masks> compute_masks(const field& f, const settings& s,
                                                     const run_options& options = {});

// Writes the mask files s asks for beside f, as the hevrit program writes
// them: under s.mask_prefix followed by the layer's name, ".png" (16-bit
// grey, 8-bit 0/255 for rivers and lakes, RGBA for the splat map) or ".tif"
// (32-bit float values), with the shared edge when s.edge is set. Either
// every file lands or none. Nothing when s.mask_prefix is empty. f.side
// must equal s.mesh_size.
[[nodiscard]] HEVRIT_API status write_masks(const field& f, const settings& s,
                                            const run_options& options = {});

// The terrain report of a field: its drainage network, slopes, curvature
// and spectrum measured as on real elevation models (rescaled to 0..1; the
// field drains to its lowest sample when wrap is set, through its border
// otherwise). These are the numbers the program's -stats prints after a
// run, where wrap is settings::wrap. Measures the field as it is, without
// the shared edge; takes about 40 N^2 bytes while it works.
[[nodiscard]] HEVRIT_API terrain_measures measure_terrain(const field& f, bool wrap,
                                                          const run_options& options = {});

// The report as -stats prints it: a heading line, then one line per measure
// with the range real terrain gives in brackets.
[[nodiscard]] HEVRIT_API std::string terrain_report_text(const terrain_measures& m);

}  // namespace hevrit
