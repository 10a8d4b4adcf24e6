// The generation sequence. The stages run in a fixed order, each drawing
// from the one random stream in turn; the shaping stages run fused where one
// follows another directly: each pass applies its stages to a sample in turn
// and yields the span of what it stored, which the next rescale needs. The
// values are those of separate passes.
//
// A stage added later (one that reshapes the [-1, 1] field, like the
// craters) takes the span it starts from, returns the span of what it
// stored, and goes in the list of field stages below in its place.
#include "synthesis/sequence.h"

#include <cassert>
#include <cinttypes>
#include <cstddef>
#include <cstdint>

#include "core/formatted.h"
#include "random/random_stream.h"
#include "synthesis/craters.h"
#include "synthesis/erosion.h"
#include "synthesis/shaping.h"
#include "synthesis/spectrum.h"

namespace hevrit {

namespace {

// What every stage of the sequence works with.
struct stage_context {
    const settings& s;
    complex_mesh& mesh;
    random_stream& rng;
    worker_pool& pool;
    progress_sink& progress;
};

// River erosion on the [-1, 1] field, rescaled to [-1, 1] again. Rivers come
// before craters: the craters are younger than the valleys they hit.
field_span erosion_stage(stage_context& c, const field_span& in) {
    if (!c.s.erode) return in;
    const int n = c.s.mesh_size;
    c.progress.now("eroding...");
    erosion_settings es;
    es.amount = c.s.erode->amount;
    es.talus = c.s.erode->talus;
    const bool eroded = erode_field(c.mesh, n, c.s.wrap, es, c.pool);
    assert(eroded);  // validate() refuses a mesh erosion does not take
    (void)eroded;
    const field_span worn = span_of(c.mesh, n, c.pool);
    return map_field(c.mesh, n, c.pool, rescale_map(worn.lo, worn.hi, -1.0f, 1.0f));
}

// The craters on the [-1, 1] field.
field_span crater_stage(stage_context& c, const field_span& in) {
    if (!c.s.craters) return in;
    int count = 0;
    const bool counted = crater_count(c.s.mesh_size, c.s.crater_density, count);
    assert(counted);  // validate() refuses a density whose count does not fit
    (void)counted;
    c.progress.note(formatted("adding %d craters...", count));
    add_craters(c.mesh, count, c.s.mesh_size, c.s.wrap, c.s.crater_depth, c.s.crater_size, c.rng,
                c.pool, c.progress);
    return span_of(c.mesh, c.s.mesh_size, c.pool);
}

// The stages between the shaping and the last rescale, in their order. Each
// reads the field in [-1, 1] with the span given and returns the span of
// what it leaves.
using field_stage = field_span (*)(stage_context&, const field_span&);
constexpr field_stage field_stages[] = {erosion_stage, crater_stage};

// The field of a start file in place of the synthesis, with the allocation
// line the synthesis prints: file line y, position x goes to the real part
// of sample x * n + y, which is how the writers lay the field out again.
status take_start_field(complex_mesh& mesh, int n, const start_field& start,
                        progress_sink& progress) {
    assert(start.side == n);
    const std::uint64_t printed = mesh_printed_bytes(n);
    if (!mesh.allocate(n))
        return error(stream::err,
                     formatted("Cannot allocate %d x %d result array (%" PRIu64 " bytes).\n", n, n,
                               printed));
    progress.note(
        formatted("Success allocating %d x %d result array (%" PRIu64 " bytes).\n", n, n, printed));
    const auto un = static_cast<std::size_t>(n);
    for (std::size_t y = 0; y < un; ++y)
        for (std::size_t x = 0; x < un; ++x) mesh.re(x * un + y) = start.heights[y * un + x];
    return {};
}

}  // namespace

result<generated> generate(const settings& s, complex_mesh& mesh, worker_pool& pool,
                           progress_sink& progress, const start_field* start) {
    const int n = s.mesh_size;
    generated g;
    if (s.seed) {
        g.seed = *s.seed;
    } else {
        result<int> clock = seed_from_clock();
        if (!clock) return clock.take_error();
        g.seed = *clock;
    }
    result<random_stream> rng = random_stream::from_seed(g.seed);
    if (!rng) return rng.take_error();
    progress.note(formatted("-seed %d\n", g.seed));

    if (status st = start ? take_start_field(mesh, n, *start, progress)
                          : synthesise(s, mesh, *rng, pool, progress))
        return std::move(*st);

    progress.now("rescaling");
    progress.now(".");
    const field_span raw = span_of(mesh, n, pool);
    if (!raw.finite)
        return error(stream::out,
                     "The spectrum overflows single precision: choose a smaller -dimension or "
                     "band weight.\n");
    // A field read from a file keeps its shape: no limit, no exponent.
    const bool shaped_here = start == nullptr;
    const rescale_map first = (s.limit && shaped_here)
                                  ? rescale_map(raw.lo, raw.hi, static_cast<float>(s.limit->low),
                                                static_cast<float>(s.limit->high))
                                  : rescale_map(raw.lo, raw.hi, 0.0f, 1.0f);
    progress.now(".");
    field_span shaped;
    if (s.power != 1.0 && shaped_here) {
        shaped = map_field(mesh, n, pool, shaping_run<rescale_map>{first, exponent_map{s.power}});
    } else {
        shaped = map_field(mesh, n, pool, first);
    }
    // Past single precision the later rescales would turn the field into NaN.
    if (!shaped.finite)
        return error(stream::out,
                     "The exponent stage overflows single precision: choose a smaller -limit or "
                     "-power.\n");

    progress.now(".");
    field_span span = map_field(mesh, n, pool, rescale_map(shaped.lo, shaped.hi, -1.0f, 1.0f));

    progress.now(".");
    stage_context context{s, mesh, *rng, pool, progress};
    for (const field_stage stage : field_stages) span = stage(context, span);

    // The last rescale; the span of its result holds the peak.
    const field_span final_span =
        map_field(mesh, n, pool, rescale_map(span.lo, span.hi, 0.0f, 1.0f));
    g.peak_x = static_cast<int>(final_span.hi_at / static_cast<std::size_t>(n));
    g.peak_y = static_cast<int>(final_span.hi_at % static_cast<std::size_t>(n));
    progress.note("\n");

    if (s.peak) {
        g.shift_x =
            g.peak_x - static_cast<int>(static_cast<double>(n) * static_cast<double>(s.peak->x));
        g.shift_y =
            g.peak_y - static_cast<int>(static_cast<double>(n) * static_cast<double>(s.peak->y));
    }
    return g;
}

}  // namespace hevrit
