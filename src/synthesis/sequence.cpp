// The generation sequence. The stages run in a fixed order, each drawing
// from the one random stream in turn; the shaping stages run fused where one
// follows another directly: each pass applies its stages to a sample in turn
// and yields the span of what it stored, which the next rescale needs. The
// values are those of separate passes.
//
// The sequence runs over a field store, so the single process and the
// distributed program run the same steps with the same console text; the
// store says where the samples are. A stage added later (one that reshapes
// the [-1, 1] field, like the craters) takes the span it starts from,
// returns the span of what it stored, and goes in the list of field stages
// below in its place.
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
#include "synthesis/world_craters.h"
#include "synthesis/world_spectrum.h"

namespace hevrit {

namespace {

// What every stage of the sequence works with.
struct stage_context {
    const settings& s;
    field_store& store;
    random_stream& rng;
    progress_sink& progress;
    // What one unit of the erosion stage's change is worth after the
    // rescales that follow the stage.
    double change_scale = 1.0;
};

template <class Op>
field_span map_with(field_store& store, Op op) {
    return store.map(sample_map_of<Op>(op));
}

// River erosion on the [-1, 1] field, rescaled to [-1, 1] again. Rivers come
// before craters: the craters are younger than the valleys they hit.
field_span erosion_stage(stage_context& c, const field_span&) {
    c.progress.now("eroding...");
    c.store.erode(c.s, c.progress);
    const field_span worn = c.store.span();
    const double width = static_cast<double>(worn.hi) - static_cast<double>(worn.lo);
    c.change_scale = width > 0.0 ? 2.0 / width : 0.0;
    return map_with(c.store, rescale_map(worn.lo, worn.hi, -1.0f, 1.0f));
}

// The craters on the [-1, 1] field: a world's own, or count of them drawn
// from the stream.
field_span crater_stage(stage_context& c, const field_span&) {
    if (c.s.world) {
        // Still as seeded: a world's spectrum draws nothing from the stream.
        int population = 0;
        const bool counted = world_crater_count(c.s.crater_density, population);
        assert(counted);  // validate() refuses a density whose count does not fit
        (void)counted;
        const std::vector<world_crater> craters = world_craters(
            world_key(c.rng), population, c.s.mesh_size, c.s.crater_depth, c.s.crater_size);
        c.progress.note(formatted("adding %d craters...", population));
        c.store.add_world_craters(c.s, craters, c.progress);
        return c.store.span();
    }
    int count = 0;
    const bool counted = crater_count(c.s.mesh_size, c.s.crater_density, count);
    assert(counted);  // validate() refuses a density whose count does not fit
    (void)counted;
    c.progress.note(formatted("adding %d craters...", count));
    c.store.add_craters(c.s, count, c.rng, c.progress);
    return c.store.span();
}

// The stages between the shaping and the last rescale, in their order. Each
// reads the field in [-1, 1] with the span given and returns the span of
// what it leaves; runs says whether it does anything for the settings.
struct field_stage {
    bool (*runs)(const settings&);
    field_span (*run)(stage_context&, const field_span&);
};
constexpr field_stage field_stages[] = {
    {[](const settings& s) { return s.erode.has_value(); }, erosion_stage},
    {[](const settings& s) { return s.craters; }, crater_stage}};

// Two rescales one after the other on each sample, in one pass.
struct rescales {
    rescale_map first;
    rescale_map second;
    float operator()(float v) const { return second(first(v)); }
};

// The passes of the mesh store, shared over its pool in fixed blocks.
struct virtual_run {
    const sample_map& m;
    static constexpr std::size_t map_run = sample_map::run;
    void map_many(float* re, std::size_t count) const { m.apply(re, count); }
};

}  // namespace

bool erosion_change_wanted(const settings& s) {
    if (!s.erode) return false;
    for (const mask_file& f : s.mask_files)
        if (f.layer == mask_layer::deposition) return true;
    return false;
}

result<int> mesh_store::clock_seed() {
    return seed_from_clock();
}

status mesh_store::synthesise(const settings& s, random_stream& rng, progress_sink& progress) {
    return hevrit::synthesise(s, mesh_, rng, pool_, progress);
}

// The field of a start file in place of the synthesis, with the allocation
// line the synthesis prints: file line y, position x goes to the height
// of sample x * n + y, which is how the writers lay the field out again.
status mesh_store::take_start(const settings&, const start_field& start, progress_sink& progress) {
    const int n = n_;
    assert(start.side == n);
    if (!mesh_.allocate(n)) return mesh_allocation_failure(n);
    progress.note(mesh_allocation_note(n));
    const auto un = static_cast<std::size_t>(n);
    for (std::size_t y = 0; y < un; ++y)
        for (std::size_t x = 0; x < un; ++x) mesh_.height(x * un + y) = start.heights[y * un + x];
    return {};
}

field_span mesh_store::map(const sample_map& op) {
    return span_pass<true>(mesh_, n_, pool_, virtual_run{op});
}

field_span mesh_store::span() {
    return span_of(mesh_, n_, pool_);
}

void mesh_store::erode(const settings& s, progress_sink& progress) {
    erosion_settings es;
    es.amount = s.erode->amount;
    es.talus = s.erode->talus;
    const auto un = static_cast<std::size_t>(n_);
    if (erosion_change_wanted(s)) change_.assign(un * un, 0.0f);
    const bool eroded = erode_field(heights_of(mesh_), s.wrap, es, pool_, progress,
                                    change_.empty() ? nullptr : change_.data());
    assert(eroded);  // validate() refuses a mesh erosion does not take
    (void)eroded;
}

void mesh_store::add_craters(const settings& s, int count, random_stream& rng,
                             progress_sink& progress) {
    hevrit::add_craters(heights_of(mesh_), count, s.wrap, s.crater_depth, s.crater_size, rng, pool_,
                        progress);
}

void mesh_store::add_world_craters(const settings& s, const std::vector<world_crater>& craters,
                                   progress_sink& progress) {
    hevrit::add_world_craters(heights_of(mesh_), craters, s.wrap, pool_, progress);
}

result<generated> generate(const settings& s, field_mesh& mesh, worker_pool& pool,
                           progress_sink& progress, const start_field* start) {
    mesh_store store(mesh, s.mesh_size, pool);
    return generate(s, store, progress, start);
}

result<generated> generate(const settings& s, field_store& store, progress_sink& progress,
                           const start_field* start) {
    const int n = s.mesh_size;
    generated g;
    if (s.seed) {
        g.seed = *s.seed;
    } else {
        result<int> clock = store.clock_seed();
        if (!clock) return clock.take_error();
        g.seed = *clock;
    }
    result<random_stream> rng = random_stream::from_seed(g.seed);
    if (!rng) return rng.take_error();
    store.seeded();
    progress.note(formatted("-seed %d\n", g.seed));

    if (status st =
            start ? store.take_start(s, *start, progress) : store.synthesise(s, *rng, progress))
        return std::move(*st);

    progress.now("rescaling");
    progress.now(".");
    const field_span raw = store.span();
    if (!raw.finite)
        return error(stream::out,
                     "The spectrum overflows single precision: choose a smaller -dimension or "
                     "band weight.\n");
    // A field read from a file keeps its shape: no limit, no exponent.
    const bool shaped_here = start == nullptr;
    field_span range = raw;
    if (s.world && shaped_here)
        if (const std::optional<field_span> reference = world_reference_span(s, *rng))
            range = *reference;
    const rescale_map first =
        (s.limit && shaped_here) ? rescale_map(range.lo, range.hi, static_cast<float>(s.limit->low),
                                               static_cast<float>(s.limit->high))
                                 : rescale_map(range.lo, range.hi, 0.0f, 1.0f);
    progress.now(".");
    field_span shaped;
    if (s.power != 1.0 && shaped_here) {
        shaped = map_with(store, shaping_run<rescale_map>{first, exponent_map{s.power}});
    } else {
        shaped = map_with(store, first);
    }
    // Past single precision the later rescales would turn the field into NaN.
    if (!shaped.finite)
        return error(stream::out,
                     "The exponent stage overflows single precision: choose a smaller -limit or "
                     "-power.\n");

    progress.now(".");
    const rescale_map to_stages(shaped.lo, shaped.hi, -1.0f, 1.0f);
    bool staged = false;
    for (const field_stage& stage : field_stages) staged |= stage.runs(s);
    field_span span;  // what the stages leave
    field_span final_span;
    stage_context context{s, store, *rng, progress};
    if (staged) {
        span = map_with(store, to_stages);
        progress.now(".");
        for (const field_stage& stage : field_stages)
            if (stage.runs(s)) span = stage.run(context, span);
        // The last rescale; the span of its result holds the peak.
        final_span = map_with(store, rescale_map(span.lo, span.hi, 0.0f, 1.0f));
    } else {
        // No stage between the rescales: both in one pass. A rescale never
        // puts two samples in the opposite order, so the span of the first
        // one's results is the first one's map of the span it starts from.
        progress.now(".");
        final_span = map_with(
            store, rescales{to_stages,
                            rescale_map(to_stages(shaped.lo), to_stages(shaped.hi), 0.0f, 1.0f)});
    }
    g.erosion_change = store.take_erosion_change();
    if (!g.erosion_change.empty()) {
        const double width = static_cast<double>(span.hi) - static_cast<double>(span.lo);
        const double scale = width > 0.0 ? context.change_scale / width : 0.0;
        for (float& v : g.erosion_change) v = static_cast<float>(static_cast<double>(v) * scale);
    }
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
