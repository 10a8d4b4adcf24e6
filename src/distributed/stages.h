// The stages of a distributed run, each working on this process's slab and
// meeting the other processes where the whole field decides.
#pragma once

#include "core/error.h"
#include "core/progress.h"
#include "core/settings.h"
#include "distributed/job_progress.h"
#include "distributed/slab.h"
#include "output/output_file.h"
#include "random/random_stream.h"
#include "synthesis/craters.h"
#include "synthesis/sequence.h"
#include "synthesis/world_craters.h"

namespace hevrit {

// The seed of a run given none: rank 0 reads the clock and every process
// takes its seed (collective).
result<int> job_clock_seed();

// hevrit's generation sequence over the slab store: seed, spectrum,
// filters, transform, shaping, craters, normalisation and peak, its console
// text through progress (which only rank 0's standard output shows). On
// return the slab holds its lines of the finished field and every process
// has the same result, or the same error: a seed that cannot seed the
// stream while the processes still run in lockstep, or a shaping stage
// that overflows, which every process sees alike; the synthesis ends the
// run on every process itself when memory runs short. With start the field
// is the one read_start_distributed put in the slab.
result<generated> generate_distributed(slab& s, const settings& st, progress_sink& progress,
                                       const start_field* start = nullptr);

// Allocates the slab, adds the bands, applies the filters and transforms,
// with the synthesis's console text through sink. A failure (no memory or
// plan for the slab, a filter pole) is the same error on every process.
status synthesise_distributed(slab& s, const settings& st, random_stream& rng, progress_sink& sink);

// Adds one band with h = 3 - D and weight w to the held spectrum lines.
void add_band_distributed(slab& s, double h, double weight, random_stream& rng,
                          job_stage* job = nullptr);

// The spectral filter of the given kind on the held spectrum lines.
// A pole of the gain on any process is the error of every process.
status filter_distributed(slab& s, double freq, double shape, int kind, progress_sink& sink);

// Stamps count craters into the held field lines, the [-1, 1] field.
void add_craters_distributed(slab& s, int count, bool wrap, double depth_scale, double size_scale,
                             random_stream& rng, progress_sink& progress);

// Stamps a world's craters into the held field lines, with hevrit's bytes.
void add_world_craters_distributed(slab& s, const std::vector<world_crater>& craters, bool wrap,
                                   progress_sink& progress);

// The output stage of a distributed run: writes the file of the settings
// from the held field lines, moved by the shifts of g, and then the pictures
// the settings ask for (preview, normal map) on rank 0 from the lines every
// process holds: the same files as hevrit writes, with the same progress
// text through progress; watch hears of rank 0's temporary files. A failure
// is returned on every process: rank 0's error with its message, the
// others' without text.
status write_outputs_distributed(slab& s, const settings& st, const generated& g,
                                 progress_sink& progress, temp_watch& watch);

}  // namespace hevrit
