// The random spectrum: for each dimension band, amplitudes that fall off as
// a power of the radial frequency with Gaussian weights and uniform phases,
// added point-symmetrically into the mesh, then filtered and transformed.
#include "synthesis/spectrum.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/formatted.h"
#include "synthesis/band_pair.h"
#include "synthesis/filters.h"
#include "synthesis/transform.h"
#include "synthesis/world_spectrum.h"

namespace hevrit {

namespace {

std::size_t row_first_draw(std::size_t i) {
    return band_row_first_draw(i);
}

// One band's arithmetic on draws already taken, added into the mesh.
struct band_fill {
    complex_mesh& mesh;
    int n;
    double e;  // band exponent
    double s;  // band weight

    void add(std::size_t k, double vr, double vi) const {
        mesh.re(k) = static_cast<float>(static_cast<double>(mesh.re(k)) + vr);
        mesh.im(k) = static_cast<float>(static_cast<double>(mesh.im(k)) + vi);
    }

    // The four steps of pairs (i, j), j_first <= j < j_end; row holds the
    // draws of loop row i.
    void pairs(int i, int j_first, int j_end, const float* row) const {
        band_pairs(n, e, s, i, j_first, j_end, row,
                   [this](int x, int y, double vr, double vi) { add(mesh.at(x, y), vr, vi); });
    }
};

// Loop rows are taken in groups whose draws fit a buffer of this many
// floats (one row at least; every worker has one, so 1 MiB each), and the
// pairs of a group in tiles of tile_side values of j, so the targets that
// walk down columns stay within a few cache lines per row. Both depend on N
// alone (and the result on neither).
constexpr std::size_t group_budget = std::size_t{1} << 18;
constexpr std::size_t group_rows_max = 16;
constexpr int tile_side = 16;

struct row_group {
    int first = 0;  // first loop row
    int end = 0;    // one past the last
};

row_group group_at(int first, int k_max) {
    std::size_t rows = 1;
    while (rows < group_rows_max && first + static_cast<int>(rows) <= k_max &&
           row_first_draw(static_cast<std::size_t>(first) + rows + 1) -
                   row_first_draw(static_cast<std::size_t>(first)) <=
               group_budget)
        ++rows;
    return {first, first + static_cast<int>(rows)};
}

std::size_t group_draws(const row_group& g) {
    return row_first_draw(static_cast<std::size_t>(g.end)) -
           row_first_draw(static_cast<std::size_t>(g.first));
}

void fill_group(const band_fill& fill, const row_group& g, const std::vector<float>& draws,
                int tile) {
    const std::size_t base = row_first_draw(static_cast<std::size_t>(g.first));
    const int j_first = tile * tile_side;
    const int j_end = j_first + tile_side;
    for (int i = std::max(g.first, j_first); i < g.end; ++i) {
        const float* row = draws.data() + (row_first_draw(static_cast<std::size_t>(i)) - base);
        fill.pairs(i, j_first, std::min(j_end, i + 1), row);
    }
}

void print_spectrum(const complex_mesh& mesh, int n, progress_sink& progress) {
    std::string text = "Real portion of freq. domain array:\n";
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x)
            text += formatted("%1.1e ", static_cast<double>(mesh.re(mesh.at(x, y))));
        text += "\n";
    }
    progress.note(text);
}

}  // namespace

void add_band(complex_mesh& mesh, int n, double h, double w, random_stream& rng, worker_pool& pool,
              progress_sink& progress, const stage_meter& meter) {
    const int k_max = static_cast<int>(n / 2.0 - 0.5);
    const double e = -(h + 1.0) / 2.0;
    progress.now("filling random array...");

    // Each group of loop rows is a block of its own: the worker that takes
    // it moves its copy of the stream to the group's first draw (by skipping,
    // or by carrying on from the group it did before), draws the group and
    // applies its pairs. The draws are the stream's values at fixed offsets
    // and no two pairs reach the same sample, so the result is the same
    // whichever worker takes which group.
    const band_fill fill{mesh, n, e, w};
    std::vector<row_group> groups;
    for (int first = 0; first <= k_max;) {
        groups.push_back(group_at(first, k_max));
        first = groups.back().end;
    }
    struct drawer {
        std::optional<random_stream> rng;
        std::size_t at = 0;  // the draw of the band rng stands at
        std::vector<float> draws;
    };
    std::vector<drawer> drawers(static_cast<std::size_t>(pool.size()));
    pool.for_each_block_on_workers(groups.size(), [&](std::size_t b, std::size_t worker) {
        const row_group& g = groups[b];
        drawer& d = drawers[worker];
        const std::size_t from = row_first_draw(static_cast<std::size_t>(g.first));
        const std::size_t to = row_first_draw(static_cast<std::size_t>(g.end));
        if (!d.rng || d.at > from) {
            d.rng = rng;
            d.at = 0;
        }
        d.rng->skip(from - d.at);
        d.draws.resize(to - from);
        d.rng->fill(d.draws.data(), d.draws.size());
        d.at = to;
        const int tiles = (g.end - 1) / tile_side + 1;
        for (int t = 0; t < tiles; ++t) fill_group(fill, g, d.draws, t);
        meter.add(to - from);
    });
    rng.skip(row_first_draw(static_cast<std::size_t>(k_max) + 1));

    const int half = n / 2;
    mesh.im(mesh.at(half, 0)) = 0.0f;
    mesh.im(mesh.at(0, half)) = 0.0f;
    mesh.im(mesh.at(half, half)) = 0.0f;
}

status synthesise(const settings& s, complex_mesh& mesh, random_stream& rng, worker_pool& pool,
                  progress_sink& progress) {
    const int n = s.mesh_size;
    if (!mesh.allocate(n)) return mesh_allocation_failure(n);
    progress.note(mesh_allocation_note(n));

    if (s.world) {
        // The world's coefficients leave the stream where it was seeded;
        // counted in lines of coefficients.
        const std::uint64_t key = world_key(rng);
        const auto lines = static_cast<std::uint64_t>(world_reach(n)) + 1;
        const stage_progress fill(progress, progress_stage::band_fill, lines * s.bands.size());
        for (std::size_t b = 0; b < s.bands.size(); ++b) {
            progress.now("filling random array...");
            add_world_band(mesh, n, 3.0 - s.bands[b].dimension, s.bands[b].weight,
                           world_band_key(key, static_cast<int>(b)), pool, fill.meter());
        }
    } else {
        // Counted in draws, which the fill's time follows; every band has as many.
        const int k_max = static_cast<int>(n / 2.0 - 0.5);
        const std::uint64_t per_band = k_max < 0 ? 0 : group_draws({0, k_max + 1});
        const stage_progress fill(progress, progress_stage::band_fill, per_band * s.bands.size());
        for (const band& b : s.bands)
            add_band(mesh, n, 3.0 - b.dimension, b.weight, rng, pool, progress, fill.meter());
    }

    if (n < 20) print_spectrum(mesh, n, progress);

    // The filters in their fixed order; each one that is set runs once.
    const struct {
        const std::optional<filter>& f;
        int kind;
    } filters[] = {{s.band_pass, filter_band_pass},
                   {s.band_reject, filter_band_reject},
                   {s.low_pass, filter_low_pass},
                   {s.high_pass, filter_high_pass}};
    for (const auto& f : filters)
        if (f.f)
            if (status st = filter_spectrum(mesh, n, f.f->freq, f.f->shape, f.kind, progress))
                return st;

    progress.note("Calculating inverse FFT\n");
    // The forward two-dimensional transform of the mesh; only its real parts
    // are heights, so only they are computed.
    transform_real_parts(mesh, n, pool, progress);
    return {};
}

}  // namespace hevrit
