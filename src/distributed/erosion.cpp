// The erosion stage's passes over lines spread over the processes. The
// passes that look at a sample's neighbours only run on the own lines once
// the lines beside them have arrived. The walks of the flow graph (the
// area, the solve, the sediment's passage) are fixed points whose order is
// set by the field alone (a sample after its receiver, or after its donors
// in neighbour order), so each process walks its lines as far as it can and
// the processes swap their edge lines until every sample is done. The
// nearest channel's column pass needs whole columns: the lines are
// transposed to blocks of columns and back.
#include "distributed/erosion.h"

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace hevrit {

namespace {

constexpr int beside_next_tag = 50;  // a process's last line, for the next one
constexpr int beside_prev_tag = 51;  // its first line, for the one before
constexpr int fetch_tag = 52;

bool any_process(bool flag) {
    int in = flag ? 1 : 0;
    int out = 0;
    MPI_Allreduce(&in, &out, 1, MPI_INT, MPI_LOR, MPI_COMM_WORLD);
    return out != 0;
}

template <class T>
MPI_Datatype type_of() {
    if constexpr (std::is_same_v<T, float>)
        return MPI_FLOAT;
    else
        return MPI_UINT32_T;
}

std::size_t line_index(std::int64_t x, std::size_t y, int n) {
    return static_cast<std::size_t>(x) * static_cast<std::size_t>(n) + y;
}

// The processes holding the lines before this process's first and after its
// last, or -1 when it holds every line (or none).
struct ring_neighbours {
    int prev = -1;
    int next = -1;
    std::int64_t before = 0;  // the field line before the first
    std::int64_t after = 0;   // and after the last
};
ring_neighbours neighbours_of(const line_layout& l) {
    ring_neighbours r;
    const std::int64_t c = l.own_count();
    if (c == 0 || c >= l.n) return r;
    r.before = (l.own_first() + l.n - 1) % l.n;
    r.after = (l.own_first() + c) % l.n;
    r.prev = l.owner(r.before);
    r.next = l.owner(r.after);
    return r;
}

// Calls visit(k) for every own sample, in field index order within each
// run of own lines.
template <class Visit>
void for_own(const line_layout& l, Visit&& visit) {
    const line_runs runs = own_runs(l);
    const auto un = static_cast<std::size_t>(l.n);
    for (int r = 0; r < runs.runs; ++r)
        for (std::size_t k = line_index(runs.x0[r], 0, l.n); k < line_index(runs.x1[r], 0, l.n);
             ++k)
            visit(k);
    (void)un;
}

// Sends the own lines other processes want and receives the lines this one
// wants from their holders, into their places in field. wanted(r) lists the
// lines process r reads (its own among them are passed over); every process
// must give the same answers.
template <class T, class Wanted>
void fetch_lines(const line_layout& l, const line_field<T>& field, Wanted&& wanted) {
    const auto ranks = l.first.size();
    const auto me = static_cast<std::size_t>(l.rank);
    std::vector<MPI_Request> requests;
    for (std::size_t r = 0; r < ranks; ++r) {
        std::vector<std::int64_t> lines = wanted(r);
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        for (const std::int64_t x : lines) {
            const int holder = l.owner(x);
            if (holder < 0 || static_cast<std::size_t>(holder) == r) continue;
            if (r == me) {
                requests.emplace_back();
                MPI_Irecv(field.line(x), l.n, type_of<T>(), holder, fetch_tag, MPI_COMM_WORLD,
                          &requests.back());
            } else if (static_cast<std::size_t>(holder) == me) {
                requests.emplace_back();
                MPI_Isend(field.line(x), l.n, type_of<T>(), static_cast<int>(r), fetch_tag,
                          MPI_COMM_WORLD, &requests.back());
            }
        }
    }
    // Messages between two processes arrive in the order sent, and both
    // sides list the lines in the same order.
    MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
}

// Swaps the edge lines of send (n values each: the first and last own
// lines) with the processes beside, into before and after.
template <class T>
void swap_edges(const line_layout& l, const T* first_line, const T* last_line, T* before,
                T* after) {
    const ring_neighbours nb = neighbours_of(l);
    if (nb.prev < 0) return;
    MPI_Request r[4];
    MPI_Irecv(before, l.n, type_of<T>(), nb.prev, beside_next_tag, MPI_COMM_WORLD, &r[0]);
    MPI_Irecv(after, l.n, type_of<T>(), nb.next, beside_prev_tag, MPI_COMM_WORLD, &r[1]);
    MPI_Isend(last_line, l.n, type_of<T>(), nb.next, beside_next_tag, MPI_COMM_WORLD, &r[2]);
    MPI_Isend(first_line, l.n, type_of<T>(), nb.prev, beside_prev_tag, MPI_COMM_WORLD, &r[3]);
    MPI_Waitall(4, r, MPI_STATUSES_IGNORE);
}

// The own neighbours nb of sample k (field indices) that drain into k, in
// neighbour order: calls visit(nb).
template <class Visit>
void for_donors(const line_layout& l, const line_field<std::uint32_t>& receiver, std::size_t k,
                Visit&& visit) {
    const auto un = static_cast<std::size_t>(l.n);
    drainage::for_each_neighbour(l.n, l.wrap, static_cast<int>(k / un), static_cast<int>(k % un),
                                 [&](std::size_t nb, bool) {
                                     if ((receiver[nb] & drainage::index_mask) == k) visit(nb);
                                 });
}

// A value not yet known on an edge line: never a result of the walks below
// (areas are at least 1, sediment at least -0, heights finite).
constexpr float unknown = -std::numeric_limits<float>::infinity();

// The walk from the roots upstream or from the leaves downstream, in rounds:
// start(ready, drain) lists the own samples that can be done at once (and
// may call drain() to do those listed so far), do_sample(k,
// ready) does one and lists those it makes ready, and after_edge(k, ready)
// lists those made ready by sample k of a line beside becoming known. The
// processes swap their edge lines of value as pack(x, line) gives them
// (unknown where not done) into the lines beside, until every sample of
// every process is done. Returns the rounds taken.
template <class Start, class Done, class Follow, class Pack>
int walk_in_rounds(const line_layout& l, const line_field<float>& value, Start&& start,
                   Done&& do_sample, Follow&& after_edge, Pack&& pack) {
    std::vector<std::uint32_t> ready;
    std::size_t done = 0;
    const std::size_t own = l.own_samples();
    auto drain = [&] {
        while (!ready.empty()) {
            const std::uint32_t k = ready.back();
            ready.pop_back();
            do_sample(k, ready);
            ++done;
        }
    };
    // start may drain as it goes, so that what is ready stays few.
    start(ready, drain);
    const ring_neighbours nb = neighbours_of(l);
    const auto un = static_cast<std::size_t>(l.n);
    std::vector<float> before(un), after(un), first_line(un), last_line(un);
    int rounds = 0;
    for (;;) {
        drain();
        ++rounds;
        if (!any_process(done != own)) break;
        if (nb.prev < 0) continue;
        const std::int64_t last = (l.own_first() + l.own_count() - 1) % l.n;
        pack(l.own_first(), first_line.data());
        pack(last, last_line.data());
        swap_edges(l, first_line.data(), last_line.data(), before.data(), after.data());
        // What became known on the lines beside since the last round.
        auto take = [&](std::int64_t x, const std::vector<float>& got) {
            float* line = value.line(x);
            for (std::size_t y = 0; y < un; ++y) {
                if (got[y] == unknown || line[y] != unknown) continue;
                line[y] = got[y];
                after_edge(line_index(x, y, l.n), ready);
            }
        };
        // Without wrap the lines beyond the border are never read.
        if (l.wrap || l.own_first() != 0) take(nb.before, before);
        if (l.wrap || nb.after != 0) take(nb.after, after);
    }
    return rounds;
}

// Marks the lines beside the own ones unknown in value, for a walk.
void clear_beside(const line_layout& l, const line_field<float>& value) {
    const ring_neighbours nb = neighbours_of(l);
    if (nb.prev < 0) return;
    std::fill(value.line(nb.before), value.line(nb.before) + l.n, unknown);
    std::fill(value.line(nb.after), value.line(nb.after) + l.n, unknown);
}

}  // namespace

line_runs own_runs(const line_layout& l) {
    line_runs r;
    const std::int64_t first = l.own_first();
    const std::int64_t count = l.own_count();
    if (count == 0) return r;
    const std::int64_t end = first + count;
    r.x0[0] = static_cast<int>(first);
    r.x1[0] = static_cast<int>(std::min<std::int64_t>(end, l.n));
    r.runs = 1;
    if (end > l.n) {
        r.x0[1] = 0;
        r.x1[1] = static_cast<int>(end - l.n);
        r.runs = 2;
    }
    return r;
}

bool holds_line(const line_layout& l, std::int64_t x) {
    return (x - l.own_first() + l.n) % l.n < l.own_count();
}

template <class T>
void swap_beside(const line_layout& l, const line_field<T>& field) {
    const ring_neighbours nb = neighbours_of(l);
    if (nb.prev < 0) return;
    const std::int64_t last = (l.own_first() + l.own_count() - 1) % l.n;
    if (nb.before != nb.after) {
        swap_edges(l, field.line(l.own_first()), field.line(last), field.line(nb.before),
                   field.line(nb.after));
        return;
    }
    // One line beside on both sides (the other process holds one line): it
    // comes twice, into two buffers.
    std::vector<T> twice(static_cast<std::size_t>(l.n));
    swap_edges(l, field.line(l.own_first()), field.line(last), field.line(nb.before), twice.data());
}
template void swap_beside(const line_layout&, const line_field<float>&);
template void swap_beside(const line_layout&, const line_field<std::uint32_t>&);

height_range range_of_lines(const line_layout& l, const line_field<float>& h) {
    // Each process's first extreme in index order, with its index; then
    // the first of the smallest (largest) over the processes by index.
    struct found {
        float lo, hi;
        double lo_at, hi_at;
    };
    found mine{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
               -1.0, -1.0};
    const line_runs runs = own_runs(l);
    // Index order: the run starting at line 0 first.
    for (int i = runs.runs; i-- > 0;) {
        for (std::size_t k = line_index(runs.x0[i], 0, l.n); k < line_index(runs.x1[i], 0, l.n);
             ++k) {
            if (mine.lo_at < 0 || h[k] < mine.lo) {
                mine.lo = h[k];
                mine.lo_at = static_cast<double>(k);
            }
            if (mine.hi_at < 0 || h[k] > mine.hi) {
                mine.hi = h[k];
                mine.hi_at = static_cast<double>(k);
            }
        }
    }
    const auto ranks = l.first.size();
    std::vector<found> all(ranks);
    MPI_Allgather(&mine, sizeof(found), MPI_BYTE, all.data(), sizeof(found), MPI_BYTE,
                  MPI_COMM_WORLD);
    found best{0.0f, 0.0f, -1.0, -1.0};
    for (const found& f : all) {
        if (f.lo_at >= 0 &&
            (best.lo_at < 0 || f.lo < best.lo || (f.lo == best.lo && f.lo_at < best.lo_at))) {
            best.lo = f.lo;
            best.lo_at = f.lo_at;
        }
        if (f.hi_at >= 0 &&
            (best.hi_at < 0 || f.hi > best.hi || (f.hi == best.hi && f.hi_at < best.hi_at))) {
            best.hi = f.hi;
            best.hi_at = f.hi_at;
        }
    }
    return {best.lo, best.hi};
}

void diffuse_distributed(const line_layout& l, const line_field<float>& h,
                         const drainage::outlets& out, double kappa, double critical,
                         const line_field<float>& scratch) {
    swap_beside(l, h);
    const drainage::grid g{h.data(), 1, l.n, l.wrap};
    const line_runs runs = own_runs(l);
    for (int r = 0; r < runs.runs; ++r)
        erosion::diffuse_lines(g, out, kappa, critical, runs.x0[r], runs.x1[r],
                               scratch.line(runs.x0[r]));
    for (int r = 0; r < runs.runs; ++r)
        std::copy(scratch.line(runs.x0[r]), scratch.line(runs.x1[r]), h.line(runs.x0[r]));
}

std::size_t receivers_distributed(const line_layout& l, const line_field<float>& h,
                                  const drainage::outlets& out,
                                  const line_field<std::uint32_t>& receiver) {
    swap_beside(l, h);
    const drainage::grid g{h.data(), 1, l.n, l.wrap};
    unsigned long long pits = 0;
    for_own(l, [&](std::size_t k) {
        const std::uint32_t w = drainage::steepest_receiver(g, out, k, erosion::receiver_weight);
        receiver[k] = w;
        if ((w & drainage::index_mask) == k && !out.contains(g, k)) ++pits;
    });
    unsigned long long all = 0;
    MPI_Allreduce(&pits, &all, 1, MPI_UNSIGNED_LONG_LONG, MPI_SUM, MPI_COMM_WORLD);
    return static_cast<std::size_t>(all);
}

namespace {

// The sum of every own sample's own value own(k) and its donors' results
// in neighbour order, in float, then finish(k, sum) as its result, a sample
// after all its donors, into the own lines of result. own(k) is read when
// k is done and may read result[k] (an own value that its result replaces
// in place): a sample is read by its receiver only once done, and its edge
// line goes out with unknown where it is not. The only state kept per
// sample is a byte of donors still to come. Returns the rounds taken.
template <class Own, class Finish>
int sum_downstream(const line_layout& l, const line_field<std::uint32_t>& receiver, Own&& own,
                   const line_field<float>& result, Finish&& finish) {
    swap_beside(l, receiver);
    clear_beside(l, result);
    const auto un = static_cast<std::size_t>(l.n);
    std::vector<std::uint8_t> waiting(l.own_samples(), 0);
    const std::int64_t first = l.own_first();
    auto slot = [&](std::size_t k) {
        return static_cast<std::size_t>((static_cast<std::int64_t>(k / un) - first + l.n) % l.n) *
                   un +
               k % un;
    };
    auto own_receiver = [&](std::size_t k) -> std::int64_t {
        const std::uint32_t r = receiver[k] & drainage::index_mask;
        if (r == k || !holds_line(l, static_cast<std::int64_t>(r / un))) return -1;
        return static_cast<std::int64_t>(r);
    };
    auto start = [&](std::vector<std::uint32_t>& ready, auto&& drain) {
        for_own(l, [&](std::size_t k) {
            std::uint8_t donors = 0;
            for_donors(l, receiver, k, [&](std::size_t) { ++donors; });
            waiting[slot(k)] = donors;
        });
        // Each source, and down from it as far as the donors have all come.
        for_own(l, [&](std::size_t k) {
            if (waiting[slot(k)] != 0) return;
            ready.push_back(static_cast<std::uint32_t>(k));
            drain();
        });
    };
    auto arrived = [&](std::size_t k, std::vector<std::uint32_t>& ready) {
        const std::int64_t r = own_receiver(k);
        if (r >= 0 && --waiting[slot(static_cast<std::size_t>(r))] == 0)
            ready.push_back(static_cast<std::uint32_t>(r));
    };
    constexpr std::uint8_t done = 0xFF;
    auto do_sample = [&](std::uint32_t k, std::vector<std::uint32_t>& ready) {
        float s = own(k);
        for_donors(l, receiver, k, [&](std::size_t nb) { s += result[nb]; });
        result[k] = finish(k, s);
        // Done: never a source again for start's scan.
        waiting[slot(k)] = done;
        arrived(k, ready);
    };
    auto pack = [&](std::int64_t x, float* line) {
        for (std::size_t y = 0; y < un; ++y) {
            const std::size_t k = line_index(x, y, l.n);
            line[y] = waiting[slot(k)] == done ? result[k] : unknown;
        }
    };
    return walk_in_rounds(l, result, start, do_sample, arrived, pack);
}

}  // namespace

int area_distributed(const line_layout& l, const line_field<std::uint32_t>& receiver,
                     const line_field<float>& area) {
    return sum_downstream(
        l, receiver, [](std::size_t) { return 1.0f; }, area,
        [](std::size_t, float s) { return s; });
}

int solve_distributed(const line_layout& l, const line_field<float>& h,
                      const line_field<std::uint32_t>& receiver, const line_field<float>& area,
                      const line_field<float>& sediment, const erosion::incision& p) {
    swap_beside(l, receiver);
    const auto un = static_cast<std::size_t>(l.n);
    const drainage::grid g{h.data(), 1, l.n, l.wrap};
    // The heights of the lines beside read unknown until their samples are
    // solved; the own heights change as each sample is solved.
    clear_beside(l, h);
    std::vector<std::uint8_t> solved(l.own_samples(), 0);
    const std::int64_t first = l.own_first();
    auto slot = [&](std::size_t k) {
        return static_cast<std::size_t>((static_cast<std::int64_t>(k / un) - first + l.n) % l.n) *
                   un +
               k % un;
    };
    // Own donors of a solved sample become ready.
    auto follow = [&](std::size_t k, std::vector<std::uint32_t>& ready) {
        for_donors(l, receiver, k, [&](std::size_t nb) {
            if (holds_line(l, static_cast<std::int64_t>(nb / un)))
                ready.push_back(static_cast<std::uint32_t>(nb));
        });
    };
    auto start = [&](std::vector<std::uint32_t>& ready, auto&& drain) {
        for_own(l, [&](std::size_t k) {
            if ((receiver[k] & drainage::index_mask) != k) return;
            ready.push_back(static_cast<std::uint32_t>(k));
            drain();
        });
    };
    auto do_sample = [&](std::uint32_t k, std::vector<std::uint32_t>& ready) {
        erosion::solve(g, receiver.data(), area.data(), sediment.data(), p, k);
        solved[slot(k)] = 1;
        follow(k, ready);
    };
    // An edge line goes with its samples not yet solved unknown.
    auto pack = [&](std::int64_t x, float* line) {
        for (std::size_t y = 0; y < un; ++y) {
            const std::size_t k = line_index(x, y, l.n);
            line[y] = solved[slot(k)] ? h[k] : unknown;
        }
    };
    return walk_in_rounds(l, h, start, do_sample, follow, pack);
}

int pass_sediment_distributed(const line_layout& l, const line_field<std::uint32_t>& receiver,
                              const line_field<float>& area, const line_field<float>& sediment) {
    // The passing sediment is summed where the cuts lie, then divided by the
    // areas once every sample's is known.
    const int rounds = sum_downstream(
        l, receiver, [&](std::size_t k) { return sediment[k]; }, sediment,
        [](std::size_t, float s) { return std::max(s, 0.0f); });
    for_own(l, [&](std::size_t k) {
        sediment[k] =
            static_cast<float>(static_cast<double>(sediment[k]) / static_cast<double>(area[k]));
    });
    return rounds;
}

namespace {

// The columns y0..y0+width-1 process r takes in the nearest channel's
// column pass: the positions split evenly over every process.
struct column_block {
    int y0, width;
};
column_block columns_of(int n, std::size_t r, std::size_t ranks) {
    const auto un = static_cast<std::size_t>(n);
    const std::size_t base = un / ranks;
    const std::size_t extra = un % ranks;
    const std::size_t y0 = r * base + std::min(r, extra);
    return {static_cast<int>(y0), static_cast<int>(base + (r < extra ? 1 : 0))};
}

// Counts and displacements of an all-to-all in values.
struct exchange_plan {
    std::vector<int> send_count, send_at, receive_count, receive_at;
    explicit exchange_plan(std::size_t ranks)
        : send_count(ranks), send_at(ranks), receive_count(ranks), receive_at(ranks) {}
    void place() {
        int s = 0, r = 0;
        for (std::size_t i = 0; i < send_count.size(); ++i) {
            send_at[i] = s;
            receive_at[i] = r;
            s += send_count[i];
            r += receive_count[i];
        }
    }
    int sent() const { return send_at.back() + send_count.back(); }
    int received() const { return receive_at.back() + receive_count.back(); }
};

}  // namespace

// The column pass takes the columns a band at a time, the same band of
// every process's block in each round, so the transposes' three buffers
// (what goes out, what comes in, the whole columns) hold about this many
// words (a MiB) each whatever the field's size, instead of three times
// the process's share of nearest; smaller bands cost no time measurable at
// 4096, larger ones only memory.
constexpr std::size_t band_words = std::size_t{1} << 18;

void nearest_distributed(const line_layout& l, const line_field<float>& h,
                         const line_field<float>& area, float threshold,
                         const line_field<std::uint32_t>& nearest, std::size_t band) {
    const int n = l.n;
    const auto un = static_cast<std::size_t>(n);
    const drainage::grid g{h.data(), 1, n, l.wrap};
    const line_runs runs = own_runs(l);
    for (int r = 0; r < runs.runs; ++r)
        erosion::nearest_in_lines(g, area.data(), threshold, runs.x0[r], runs.x1[r],
                                  nearest.data());
    const std::size_t ranks = l.first.size();
    const auto me = static_cast<std::size_t>(l.rank);
    if (band == 0) band = std::max<std::size_t>(1, band_words / un);
    // Process 0's block is the widest: every process takes part in as many
    // rounds as it needs.
    const auto widest = static_cast<std::size_t>(columns_of(n, 0, ranks).width);
    const std::size_t rounds = (widest + band - 1) / band;
    // The columns of process q's block taken in round i.
    auto band_of = [&](std::size_t q, std::size_t i) {
        const column_block c = columns_of(n, q, ranks);
        const std::size_t from = std::min(i * band, static_cast<std::size_t>(c.width));
        const std::size_t to = std::min(from + band, static_cast<std::size_t>(c.width));
        return column_block{c.y0 + static_cast<int>(from), static_cast<int>(to - from)};
    };
    auto each_own_line = [&](auto&& visit) {
        for (std::int64_t t = 0; t < l.own_count(); ++t) visit((l.own_first() + t) % n);
    };
    auto each_line_of = [&](std::size_t p, auto&& visit) {
        for (std::int64_t t = 0; t < l.count[p]; ++t)
            visit(static_cast<std::size_t>((l.first[p] + t) % n), static_cast<std::size_t>(t));
    };
    std::vector<std::uint32_t> out, in, columns;
    exchange_plan plan(ranks);
    for (std::size_t i = 0; i < rounds; ++i) {
        // To whole columns: process q gets, from every process p, the words
        // of q's band on p's lines, line after line.
        const column_block mine = band_of(me, i);
        for (std::size_t q = 0; q < ranks; ++q) {
            plan.send_count[q] = static_cast<int>(l.own_count()) * band_of(q, i).width;
            plan.receive_count[q] = static_cast<int>(l.count[q]) * mine.width;
        }
        plan.place();
        out.resize(static_cast<std::size_t>(plan.sent()));
        in.resize(static_cast<std::size_t>(plan.received()));
        for (std::size_t q = 0; q < ranks; ++q) {
            const column_block c = band_of(q, i);
            std::uint32_t* to = out.data() + plan.send_at[q];
            each_own_line([&](std::int64_t x) {
                const std::uint32_t* line = nearest.line(x) + c.y0;
                to = std::copy(line, line + c.width, to);
            });
        }
        MPI_Alltoallv(out.data(), plan.send_count.data(), plan.send_at.data(), MPI_UINT32_T,
                      in.data(), plan.receive_count.data(), plan.receive_at.data(), MPI_UINT32_T,
                      MPI_COMM_WORLD);
        const auto width = static_cast<std::size_t>(mine.width);
        columns.resize(width * un);
        for (std::size_t p = 0; p < ranks; ++p) {
            const std::uint32_t* from = in.data() + plan.receive_at[p];
            each_line_of(p, [&](std::size_t x, std::size_t t) {
                for (std::size_t j = 0; j < width; ++j) columns[j * un + x] = from[t * width + j];
            });
        }
        if (width > 0) erosion::nearest_in_columns(n, l.wrap, mine.y0, mine.width, columns.data());
        // And back, the same way round.
        for (std::size_t p = 0; p < ranks; ++p) {
            std::uint32_t* to = in.data() + plan.receive_at[p];
            each_line_of(p, [&](std::size_t x, std::size_t t) {
                for (std::size_t j = 0; j < width; ++j) to[t * width + j] = columns[j * un + x];
            });
        }
        MPI_Alltoallv(in.data(), plan.receive_count.data(), plan.receive_at.data(), MPI_UINT32_T,
                      out.data(), plan.send_count.data(), plan.send_at.data(), MPI_UINT32_T,
                      MPI_COMM_WORLD);
        for (std::size_t q = 0; q < ranks; ++q) {
            const column_block c = band_of(q, i);
            const std::uint32_t* from = out.data() + plan.send_at[q];
            each_own_line([&](std::int64_t x) {
                std::copy(from, from + c.width, nearest.line(x) + c.y0);
                from += c.width;
            });
        }
    }
}

void wear_floors_distributed(const line_layout& l, const line_field<float>& h,
                             const drainage::outlets& out, const line_field<float>& area,
                             const line_field<std::uint32_t>& nearest, const erosion::floors& f) {
    const int n = l.n;
    const auto un = static_cast<std::size_t>(n);
    const drainage::grid g{h.data(), 1, n, l.wrap};
    const std::size_t ranks = l.first.size();
    // The channel samples held elsewhere that own samples may be worn
    // towards, by holder.
    std::vector<std::vector<std::uint32_t>> wanted(ranks);
    for_own(l, [&](std::size_t k) {
        const std::uint32_t c = nearest[k];
        if (c == drainage::unvisited || area[k] >= f.threshold || out.contains(g, k)) return;
        const auto x = static_cast<std::int64_t>(c / un);
        if (holds_line(l, x)) return;
        wanted[static_cast<std::size_t>(l.owner(x))].push_back(c);
    });
    exchange_plan plan(ranks);
    for (std::size_t r = 0; r < ranks; ++r) {
        auto& w = wanted[r];
        std::sort(w.begin(), w.end());
        w.erase(std::unique(w.begin(), w.end()), w.end());
        plan.send_count[r] = static_cast<int>(w.size());
    }
    MPI_Alltoall(plan.send_count.data(), 1, MPI_INT, plan.receive_count.data(), 1, MPI_INT,
                 MPI_COMM_WORLD);
    plan.place();
    std::vector<std::uint32_t> asked(static_cast<std::size_t>(plan.sent()));
    for (std::size_t r = 0; r < ranks; ++r)
        std::copy(wanted[r].begin(), wanted[r].end(), asked.begin() + plan.send_at[r]);
    std::vector<std::uint32_t> to_answer(static_cast<std::size_t>(plan.received()));
    MPI_Alltoallv(asked.data(), plan.send_count.data(), plan.send_at.data(), MPI_UINT32_T,
                  to_answer.data(), plan.receive_count.data(), plan.receive_at.data(), MPI_UINT32_T,
                  MPI_COMM_WORLD);
    // Each answer: the height and the area of the sample asked for.
    std::vector<float> answers(2 * to_answer.size());
    for (std::size_t i = 0; i < to_answer.size(); ++i) {
        answers[2 * i] = h[to_answer[i]];
        answers[2 * i + 1] = area[to_answer[i]];
    }
    for (std::size_t r = 0; r < ranks; ++r) {
        plan.send_count[r] *= 2;
        plan.receive_count[r] *= 2;
    }
    plan.place();
    std::vector<float> got(2 * asked.size());
    MPI_Alltoallv(answers.data(), plan.receive_count.data(), plan.receive_at.data(), MPI_FLOAT,
                  got.data(), plan.send_count.data(), plan.send_at.data(), MPI_FLOAT,
                  MPI_COMM_WORLD);
    for (std::size_t i = 0; i < asked.size(); ++i) {
        h[asked[i]] = got[2 * i];
        area[asked[i]] = got[2 * i + 1];
    }
    const line_runs runs = own_runs(l);
    for (int r = 0; r < runs.runs; ++r)
        erosion::wear_floors_lines(g, out, area.data(), nearest.data(), f, runs.x0[r], runs.x1[r]);
    // The channels' lines are given back: only the own lines stay.
    const std::int64_t after = l.own_first() + l.own_count();
    if (l.own_count() > 0 && l.own_count() < n) {
        const std::int64_t rest = n - l.own_count();
        const std::int64_t from = after % n;
        const std::int64_t first_part = std::min<std::int64_t>(rest, n - from);
        h.forget(from, first_part);
        area.forget(from, first_part);
        if (rest > first_part) {
            h.forget(0, rest - first_part);
            area.forget(0, rest - first_part);
        }
    }
}

void sink_border_distributed(const line_layout& l, const line_field<float>& h, float lo) {
    const int n = l.n;
    if (l.wrap || n < 5) return;
    // The holders of lines 0 and n - 1 read the two lines inside them.
    fetch_lines(l, h, [&](std::size_t r) {
        std::vector<std::int64_t> lines;
        const std::int64_t first = l.first[r];
        const std::int64_t count = l.count[r];
        auto holds = [&](std::int64_t x) { return count > 0 && (x - first + n) % n < count; };
        if (holds(0)) lines.insert(lines.end(), {1, 2});
        if (holds(n - 1)) lines.insert(lines.end(), {n - 2, n - 3});
        return lines;
    });
    const drainage::grid g{h.data(), 1, n, l.wrap};
    const line_runs runs = own_runs(l);
    for (int r = 0; r < runs.runs; ++r) erosion::sink_border_lines(g, lo, runs.x0[r], runs.x1[r]);
}

}  // namespace hevrit
