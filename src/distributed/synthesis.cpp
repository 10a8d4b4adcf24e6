// The spectrum on each process's lines x: the bands from the one random
// stream, of which every process takes only the draws of the steps that
// reach its own lines, jumping over the rest; the filters, whose
// gains depend on the position alone; and FFTW's distributed transform.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/formatted.h"
#include "distributed/job_progress.h"
#include "distributed/shutdown.h"
#include "distributed/stages.h"
#include "random/random_stream.h"
#include "synthesis/band_pair.h"
#include "synthesis/field_fft.h"
#include "synthesis/filters.h"
#include "synthesis/mesh.h"
#include "synthesis/spectrum.h"
#include "synthesis/world_spectrum.h"

namespace hevrit {

namespace {

// Up to two ranges of lines x, [first, last] each.
struct line_ranges {
    int count = 0;
    int first[2] = {0, 0};
    int last[2] = {0, 0};
};

// The rows x the slab holds.
line_ranges held_rows(const slab& s) {
    line_ranges r;
    if (s.nx == 0) return r;
    r.count = 1;
    r.first[0] = static_cast<int>(s.x0);
    r.last[0] = static_cast<int>(s.x0 + s.nx - 1);
    return r;
}

// The lines -x mod N of the rows x the slab holds: the lines whose mirror
// halves reach them.
line_ranges mirrored_rows(const slab& s) {
    line_ranges r;
    if (s.nx == 0) return r;
    const int n = s.n;
    const int lo = static_cast<int>(s.x0);
    const int hi = static_cast<int>(s.x0 + s.nx - 1);
    if (lo > 0) {
        r.count = 1;
        r.first[0] = n - hi;
        r.last[0] = n - lo;
        return r;
    }
    r.count = 1;  // line 0 is its own mirror
    if (hi > 0) {
        r.first[1] = n - hi;
        r.last[1] = n - 1;
        r.count = 2;
    }
    return r;
}

// The values of j in 0..i whose pairs in loop row i reach the lines of
// lines: all of them when i or its reflection is one, else those j or
// m - j among them. Returned as sorted, disjoint ranges [first, last].
struct j_ranges {
    int count = 0;
    int first[4] = {0, 0, 0, 0};
    int last[4] = {0, 0, 0, 0};
};

j_ranges pairs_reaching(int n, const line_ranges& lines, int i) {
    const int m = n - 1;
    j_ranges r;
    auto has = [&](int x) {
        for (int t = 0; t < lines.count; ++t)
            if (x >= lines.first[t] && x <= lines.last[t]) return true;
        return false;
    };
    if (lines.count == 0) return r;
    if (has(i) || has(m - i)) {
        r.count = 1;
        r.first[0] = 0;
        r.last[0] = i;
        return r;
    }
    int a[4], b[4], spans = 0;
    for (int t = 0; t < lines.count; ++t) {
        a[spans] = lines.first[t];
        b[spans++] = lines.last[t];
        a[spans] = m - lines.last[t];
        b[spans++] = m - lines.first[t];
    }
    // In order of their first j, then merged where they touch.
    for (int p = 1; p < spans; ++p)
        for (int q = p; q > 0 && a[q] < a[q - 1]; --q) {
            std::swap(a[q], a[q - 1]);
            std::swap(b[q], b[q - 1]);
        }
    for (int t = 0; t < spans; ++t) {
        const int from = std::max(a[t], 0);
        const int to = std::min(b[t], i);
        if (from > to) continue;
        if (r.count > 0 && from <= r.last[r.count - 1] + 1) {
            r.last[r.count - 1] = std::max(r.last[r.count - 1], to);
            continue;
        }
        r.first[r.count] = from;
        r.last[r.count] = to;
        ++r.count;
    }
    return r;
}

void scale_sample(float* v, double h) {
    v[0] = static_cast<float>(static_cast<double>(v[0]) * h);
    v[1] = static_cast<float>(static_cast<double>(v[1]) * h);
}

void zero_im_if_held(slab& s, int x, int y) {
    if (s.holds_x(x)) s.spectrum_at(x, y)[1] = 0.0f;
}

// Scales the value at (x, y) by h where this process stores it.
void scale_if_held(slab& s, int x, int y, double h) {
    if (s.holds_x(x) && 2 * y <= s.n) scale_sample(s.spectrum_at(x, y), h);
}

// The spectrum print of a small mesh: the stored rows are gathered on rank
// 0, which has the text to say; the real parts of the other half are those
// of their conjugates.
void print_spectrum(slab& s, progress_sink& sink) {
    const int n = s.n;
    const auto row = static_cast<std::size_t>(n / 2 + 1);
    std::vector<float> mine(static_cast<std::size_t>(s.nx) * row);
    for (std::ptrdiff_t x = 0; x < s.nx; ++x)
        for (std::size_t y = 0; y < row; ++y)
            mine[static_cast<std::size_t>(x) * row + y] =
                s.spectrum_at(s.x0 + x, static_cast<std::int64_t>(y))[0];
    std::vector<int> counts(static_cast<std::size_t>(s.ranks));
    std::vector<int> starts(static_cast<std::size_t>(s.ranks));
    const int count = static_cast<int>(mine.size());
    MPI_Gather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    std::vector<float> all;
    if (s.rank == 0) {
        int at = 0;
        for (std::size_t r = 0; r < counts.size(); ++r) {
            starts[r] = at;
            at += counts[r];
        }
        all.resize(static_cast<std::size_t>(at));
    }
    MPI_Gatherv(mine.data(), count, MPI_FLOAT, all.data(), counts.data(), starts.data(), MPI_FLOAT,
                0, MPI_COMM_WORLD);
    if (s.rank != 0) return;
    // The processes hold consecutive rows x in rank order.
    std::string text = "Real portion of freq. domain array:\n";
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const bool stored = 2 * y <= n;
            const int sx = stored ? x : (x == 0 ? 0 : n - x);
            const int sy = stored ? y : n - y;
            text += formatted(
                "%1.1e ",
                static_cast<double>(
                    all[static_cast<std::size_t>(sx) * row + static_cast<std::size_t>(sy)]));
        }
        text += "\n";
    }
    sink.note(text);
}

}  // namespace

void add_band_distributed(slab& s, double h, double weight, random_stream& rng, job_stage* job) {
    const int n = s.n;
    const int k_max = static_cast<int>(n / 2.0 - 0.5);
    const double e = -(h + 1.0) / 2.0;
    const random_stream band_start = rng;

    // The direct halves of the band on the rows held, then its mirror
    // halves, as in hevrit: each sweep takes the draws of the pairs whose
    // half reaches those rows. Within a row's pairs, and across rows, the
    // stored values take their addends in the same order as there.
    std::size_t at_draw = 0;  // the draw of the band the stream stands at
    std::vector<float> row_draws;
    for (const band_half half : {band_half::direct, band_half::mirror}) {
        const line_ranges lines = half == band_half::direct ? held_rows(s) : mirrored_rows(s);
        auto add = [&s, n, half](int x, int y, double vr, double vi) {
            add_half(half, n, x, y, vr, vi, [&s](int hx, int hy, double hr, double hi) {
                if (!s.holds_x(hx)) return;
                float* v = s.spectrum_at(hx, hy);
                v[0] = static_cast<float>(static_cast<double>(v[0]) + hr);
                v[1] = static_cast<float>(static_cast<double>(v[1]) + hi);
            });
        };
        // Each loop row's pairs that reach these lines read two spans of
        // the row's draws per range of j (the steps alpha and beta, then
        // gamma and delta); the stream is moved on past every draw no pair
        // here reads.
        for (int i = 0; i <= k_max; ++i) {
            const auto ui = static_cast<std::size_t>(i);
            if (job) job->add(band_row_draws(ui));
            const j_ranges r = pairs_reaching(n, lines, i);
            if (r.count == 0) continue;
            const std::size_t row_start = band_row_first_draw(ui);
            const std::size_t per = i == 0 ? 1 : band_step_draws;
            const std::size_t gamma = per * 2 * (ui + 1);
            row_draws.resize(band_row_draws(ui));
            for (const std::size_t part : {std::size_t{0}, gamma})
                for (int t = 0; t < r.count; ++t) {
                    const std::size_t from = part + per * 2 * static_cast<std::size_t>(r.first[t]);
                    const std::size_t to =
                        part + per * 2 * (static_cast<std::size_t>(r.last[t]) + 1);
                    if (row_start + from < at_draw) {
                        // The second sweep starts the band's draws again.
                        rng = band_start;
                        at_draw = 0;
                    }
                    rng.skip(row_start + from - at_draw);
                    rng.fill(row_draws.data() + from, to - from);
                    at_draw = row_start + to;
                }
            for (int t = 0; t < r.count; ++t)
                band_pairs(n, e, weight, i, r.first[t], r.last[t] + 1, row_draws.data(), add);
        }
    }
    rng = band_start;
    rng.skip(band_row_first_draw(static_cast<std::size_t>(k_max) + 1));
}

namespace {

// A band of the world on the lines this process holds: line x = wx of the
// canonical half plane takes its coefficients, line n - wx their
// conjugates, each added once as in the single process.
void add_world_band_distributed(slab& s, double h, double weight, std::uint64_t band_key) {
    const int n = s.n;
    const int reach = world_reach(n);
    const auto count = static_cast<std::size_t>(2 * reach + 1);
    std::vector<double> re(count), im(count);
    for (std::ptrdiff_t x = s.x0; x < s.x0 + s.nx; ++x) {
        const bool direct = x <= reach;
        const bool conjugate = x == 0 || x >= n - reach;
        if (!direct && !conjugate) continue;  // the Nyquist line
        const int wx = direct ? static_cast<int>(x) : n - static_cast<int>(x);
        world_line(n, h, weight, band_key, wx, re.data(), im.data());
        auto add = [&s, x, n](int y, double vr, double vi) {
            if (2 * y > n) return;
            float* v = s.spectrum_at(x, y);
            v[0] = static_cast<float>(static_cast<double>(v[0]) + vr);
            v[1] = static_cast<float>(static_cast<double>(v[1]) + vi);
        };
        for (int wy = -reach; wy <= reach; ++wy) {
            const auto t = static_cast<std::size_t>(wy + reach);
            if (wx == 0 && wy <= 0) continue;
            if (direct) add((wy + n) % n, re[t], im[t]);
            if (conjugate) add((n - wy) % n, re[t], -im[t]);
        }
    }
}

}  // namespace

status filter_distributed(slab& s, double freq, double shape, int kind, progress_sink& sink) {
    const int n = s.n;
    const filter_setup f = make_filter_setup(n, freq, shape, kind);
    sink.now("filtering array..");

    const int half = n / 2;
    bool finite = true;
    std::vector<double> gains(static_cast<std::size_t>(half) + 1);
    auto row_gains = [&](int i, int j_first, int j_end) {
        filter_gains(f, i, j_first, j_end, gains.data());
        for (int j = j_first; j < j_end; ++j)
            finite &= std::isfinite(gains[static_cast<std::size_t>(j - j_first)]);
    };
    // Pass 1: the quadrant of non-negative offsets and its point mirror; a
    // self-partner is reached twice within one (i, j) and gets H twice.
    for (int i = 0; i <= half; ++i) {
        const int ip = (i == 0) ? 0 : n - i;
        const bool here = s.holds_x(i);
        const bool mirror = s.holds_x(ip);
        if (!here && !mirror) continue;
        row_gains(i, 0, half + 1);
        for (int j = 0; j <= half; ++j) {
            const int jp = (j == 0) ? 0 : n - j;
            const double h = gains[static_cast<std::size_t>(j)];
            if (here) scale_if_held(s, i, j, h);
            if (mirror) scale_if_held(s, ip, jp, h);
        }
    }
    // A pole of the gain anywhere ends the run everywhere, as the single
    // scan would have ended it within this pass.
    if (any_true(!finite)) return error(stream::out, filter_pole_message);
    sink.now(".");
    zero_im_if_held(s, half, 0);
    zero_im_if_held(s, 0, half);
    zero_im_if_held(s, half, half);

    // Pass 2: the two mixed quadrants.
    for (int i = 1; i <= half - 1; ++i) {
        const bool here = s.holds_x(i);
        const bool mirror = s.holds_x(n - i);
        if (!here && !mirror) continue;
        row_gains(i, 1, half);
        for (int j = 1; j <= half - 1; ++j) {
            const double h = gains[static_cast<std::size_t>(j - 1)];
            if (here) scale_if_held(s, i, n - j, h);
            if (mirror) scale_if_held(s, n - i, j, h);
        }
    }
    if (any_true(!finite)) return error(stream::out, filter_pole_message);
    return {};
}

namespace {

// The rows of this process.
class slab_holder final : public spectrum_holder {
   public:
    slab_holder(slab& s, progress_sink& sink) : s_(s), sink_(sink) {}

    // The stream's fill counts draws, as in hevrit; the world's counts this
    // process's lines.
    class filler final : public band_filler {
       public:
        filler(slab_holder& h, bool world, std::size_t bands)
            : h_(h), stage_(h.sink_, progress_stage::band_fill, units(h.s_, world) * bands) {}
        void add_stream_band(double h, double weight, random_stream& rng) override {
            add_band_distributed(h_.s_, h, weight, rng, &stage_);
        }
        void add_world_band(double h, double weight, std::uint64_t band_key) override {
            add_world_band_distributed(h_.s_, h, weight, band_key);
            stage_.add(static_cast<std::uint64_t>(h_.s_.nx));
        }

       private:
        static std::uint64_t units(const slab& s, bool world) {
            if (world) return static_cast<std::uint64_t>(s.nx);
            const int k_max = static_cast<int>(s.n / 2.0 - 0.5);
            return k_max < 0 ? 0 : band_row_first_draw(static_cast<std::size_t>(k_max) + 1);
        }
        slab_holder& h_;
        job_stage stage_;
    };

    std::unique_ptr<band_filler> band_fill(bool world, std::size_t bands) override {
        return std::make_unique<filler>(*this, world, bands);
    }
    void print_spectrum() override { hevrit::print_spectrum(s_, sink_); }
    status filter(double freq, double shape, int kind) override {
        return filter_distributed(s_, freq, shape, kind, sink_);
    }
    void transform() override;

   private:
    slab& s_;
    progress_sink& sink_;
};

void slab_holder::transform() {
    slab& s = s_;
    progress_sink& sink = sink_;
    const int n = s.n;
    // The passes of hevrit's transform, each on the lines this process
    // holds: the first on columns y of the spectrum, the second on rows u,
    // which start at even numbers, so every row meets the same partner and
    // rounds as in the single process; then the field's rows go to lines y.
    // The processes are the parallelism here: one thread each, as in every
    // other stage.
    const field_fft plan(n);
    const auto un = static_cast<std::size_t>(n);
    const std::size_t row = s.row_floats();
    const line_set columns{s.data, static_cast<std::size_t>(s.nc), 2, 2 * un};
    const auto rows = static_cast<std::size_t>(s.nx);
    line_scratch scratch;
    // This process's blocks of both passes; the transposes between them
    // keep the processes together.
    job_stage transform(sink, progress_stage::transform,
                        plan.first_blocks(columns.lines) + plan.second_blocks(rows));
    if (s.to_columns) fftwf_execute(s.to_columns);
    for (std::size_t b = 0; b < plan.first_blocks(columns.lines); ++b) {
        plan.first_block(columns, b, scratch);
        transform.add(1);
    }
    if (s.to_rows) fftwf_execute(s.to_rows);
    for (std::size_t b = 0; b < plan.second_blocks(rows); ++b) {
        plan.second_block(s.data, rows, row, b, scratch);
        transform.add(1);
    }
    plan.pack_rows(s.data, rows, row);
    if (s.to_lines) fftwf_execute(s.to_lines);
}

}  // namespace

status synthesise_distributed(slab& s, const settings& st, random_stream& rng,
                              progress_sink& sink) {
    const int n = st.mesh_size;
    bool plan_failed = false;
    // Collective: every process gets the same outcome.
    if (!allocate_slab(s, n, &plan_failed)) {
        if (plan_failed)
            return error(stream::err, "Error: fftradixf() - insufficient memory.\n",
                         error_kind::out_of_memory);
        return mesh_allocation_failure(n);
    }
    sink.note(mesh_allocation_note(n));
    slab_holder holder(s, sink);
    return synthesis_steps(st, holder, rng, sink);
}

}  // namespace hevrit
