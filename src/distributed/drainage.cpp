// The drainage of a field spread over the processes by lines. Every step is
// a fixed point that does not depend on the order its samples are visited
// in (the fill is the least solution of its equations, the receivers look
// at a sample's neighbours alone, an area sums its donors in neighbour
// order), so each process can solve its lines with provisional values on
// the lines beside them and correct them as better values arrive: the
// result is the whole field's, bit for bit.
#include "distributed/drainage.h"

#include <mpi.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "synthesis/drainage.h"

namespace hevrit {

namespace {

constexpr int to_next_tag = 40;  // a process's last line, for the next one
constexpr int to_prev_tag = 41;  // its first line, for the one before

constexpr double inv_sqrt2 = 0.70710678118654752440;
constexpr float unknown_area = -1.0f;

bool any_process(bool flag) {
    int in = flag ? 1 : 0;
    int out = 0;
    MPI_Allreduce(&in, &out, 1, MPI_INT, MPI_LOR, MPI_COMM_WORLD);
    return out != 0;
}

// A direction index from the line and position steps, and back.
constexpr int direction(int dx, int dy) {
    const int d = (dx + 1) * 3 + (dy + 1);
    return d > 4 ? d - 1 : d;
}
constexpr int opposite(int d) {
    return 7 - d;
}
constexpr int line_step(int d) {
    return (d < 4 ? d : d + 1) / 3 - 1;
}
constexpr int position_step(int d) {
    return (d < 4 ? d : d + 1) % 3 - 1;
}

// This process's lines seen with a line of each neighbour beside them:
// extended line 0 is the line before its first, lines 1..count its own,
// line count + 1 the line after its last. When it holds every line, the
// lines beside are its own (no copy).
class line_ring {
   public:
    explicit line_ring(const line_layout& l)
        : n_(l.n), wrap_(l.wrap), first_(l.own_first()), count_(static_cast<int>(l.own_count())) {
        if (count_ > 0 && count_ < n_) {
            prev_ = l.owner((first_ + n_ - 1) % n_);
            next_ = l.owner((first_ + count_) % n_);
        }
    }

    int n() const { return n_; }
    bool wrap() const { return wrap_; }
    int count() const { return count_; }
    bool swaps() const { return prev_ >= 0; }
    bool own(int e) const { return e >= 1 && e <= count_; }
    // The field line of extended line e.
    std::int64_t field_line(int e) const { return ((first_ + e - 1) % n_ + n_) % n_; }

    // The extended line next to own line e on side dx (-1, 0, +1), or -1
    // where the border parts them.
    int beside(int e, int dx) const {
        if (dx == 0) return e;
        const std::int64_t f = field_line(e);
        if (!wrap_ && ((dx < 0 && f == 0) || (dx > 0 && f == n_ - 1))) return -1;
        int to = e + dx;
        if (count_ == n_) {
            if (to == 0) to = count_;
            if (to == count_ + 1) to = 1;
        }
        return to;
    }
    // The own line next to extended line e (own or beside) on side dx, or
    // -1.
    int own_beside(int e, int dx) const {
        if (own(e)) {
            const int to = beside(e, dx);
            return own(to) ? to : -1;
        }
        if (e == 0 && dx == 1 && beside(1, -1) == 0) return 1;
        if (e == count_ + 1 && dx == -1 && beside(count_, 1) == count_ + 1) return count_;
        return -1;
    }
    // Position j moved by dy, or -1 off a border.
    int position(int j, int dy) const {
        int y = j + dy;
        if (y < 0 || y >= n_) {
            if (!wrap_) return -1;
            y = y < 0 ? n_ - 1 : 0;
        }
        return y;
    }

    // Calls visit(d, e2, j2) for each neighbour of own sample (e, j) in
    // neighbour order, own or beside.
    template <class Visit>
    void neighbours(int e, int j, Visit&& visit) const {
        for (int dx = -1; dx <= 1; ++dx) {
            const int e2 = beside(e, dx);
            if (e2 < 0) continue;
            for (int dy = -1; dy <= 1; ++dy) {
                if (dx == 0 && dy == 0) continue;
                const int j2 = position(j, dy);
                if (j2 >= 0) visit(direction(dx, dy), e2, j2);
            }
        }
    }

    // Sends the first and last own lines to the processes beside and
    // receives their edge lines into before and after (n values each).
    template <class T>
    void swap(const T* own_lines, T* before, T* after, MPI_Datatype type) const {
        if (!swaps()) return;
        MPI_Request r[4];
        const auto un = static_cast<std::size_t>(n_);
        MPI_Irecv(before, n_, type, prev_, to_next_tag, MPI_COMM_WORLD, &r[0]);
        MPI_Irecv(after, n_, type, next_, to_prev_tag, MPI_COMM_WORLD, &r[1]);
        MPI_Isend(own_lines + static_cast<std::size_t>(count_ - 1) * un, n_, type, next_,
                  to_next_tag, MPI_COMM_WORLD, &r[2]);
        MPI_Isend(own_lines, n_, type, prev_, to_prev_tag, MPI_COMM_WORLD, &r[3]);
        MPI_Waitall(4, r, MPI_STATUSES_IGNORE);
    }

   private:
    int n_;
    bool wrap_;
    std::int64_t first_;
    int count_;
    int prev_ = -1;
    int next_ = -1;
};

// Values of the own lines (read through P, T* or const T*) and of the
// lines beside them.
template <class T, class P = T*>
struct ringed {
    P own;
    std::vector<T> before, after;
    int n, count;

    ringed(P lines, const line_ring& ring, T fill)
        : own(lines),
          before(static_cast<std::size_t>(ring.n()), fill),
          after(static_cast<std::size_t>(ring.n()), fill),
          n(ring.n()),
          count(ring.count()) {}

    // T& or const T&, as P reads.
    using ref = decltype(*std::declval<P>());
    ref at(int e, int j) {
        const auto uj = static_cast<std::size_t>(j);
        if (e == 0) return before[uj];
        if (e == count + 1) return after[uj];
        return own[static_cast<std::size_t>(e - 1) * static_cast<std::size_t>(n) + uj];
    }
};

}  // namespace

int line_layout::owner(std::int64_t i) const {
    for (std::size_t r = 0; r < first.size(); ++r) {
        if (count[r] == 0) continue;
        const std::int64_t from = (i - first[r] + n) % n;
        if (from < count[r]) return static_cast<int>(r);
    }
    return -1;
}

line_layout gather_layout(int n, bool wrap, std::int64_t first, std::int64_t count) {
    line_layout l;
    l.n = n;
    l.wrap = wrap;
    int ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &l.rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    const auto ur = static_cast<std::size_t>(ranks);
    std::vector<std::int64_t> both(2 * ur);
    const std::int64_t mine[2] = {first, count};
    MPI_Allgather(mine, 2, MPI_INT64_T, both.data(), 2, MPI_INT64_T, MPI_COMM_WORLD);
    for (std::size_t r = 0; r < ur; ++r) {
        l.first.push_back(both[2 * r]);
        l.count.push_back(both[2 * r + 1]);
    }
    return l;
}

float lowest_height(const line_layout& layout, const float* z) {
    float lo = std::numeric_limits<float>::infinity();
    const std::size_t count = layout.own_samples();
    for (std::size_t k = 0; k < count; ++k) lo = z[k] < lo ? z[k] : lo;
    float all = lo;
    MPI_Allreduce(&lo, &all, 1, MPI_FLOAT, MPI_MIN, MPI_COMM_WORLD);
    return all;
}

int fill_lines(const line_layout& layout, const float* z, float* w) {
    const line_ring ring(layout);
    const int n = ring.n();
    const auto un = static_cast<std::size_t>(n);
    const int count = ring.count();
    const float base = lowest_height(layout, z);
    const float unreached = std::numeric_limits<float>::infinity();
    ringed<float> at(w, ring, unreached);
    auto index = [n](int e, int j) {
        return static_cast<std::uint32_t>(e) * static_cast<std::uint32_t>(n) +
               static_cast<std::uint32_t>(j);
    };
    drainage::rising_queue open;
    // The outlets keep their heights; the rest start unreached and only
    // come down from there.
    for (int e = 1; e <= count; ++e) {
        const std::int64_t f = ring.field_line(e);
        for (int j = 0; j < n; ++j) {
            const float h = z[static_cast<std::size_t>(e - 1) * un + static_cast<std::size_t>(j)];
            const bool outlet =
                layout.wrap ? h <= base : f == 0 || f == n - 1 || j == 0 || j == n - 1;
            at.at(e, j) = outlet ? h : unreached;
            if (outlet) open.push(drainage::flood_key(h, index(e, j)));
        }
    }
    // Lowest first, each sample lowers the own samples around it to one
    // step above itself (or their own heights): every sample is settled
    // when it is taken, as in any priority flood, and a sample taken again
    // at a height it no longer has is passed over.
    auto flood = [&] {
        while (!open.empty()) {
            const std::uint64_t key = open.pop();
            const std::uint32_t k = drainage::flood_index(key);
            const int e = static_cast<int>(k / static_cast<std::uint32_t>(n));
            const int j = static_cast<int>(k % static_cast<std::uint32_t>(n));
            const float here = at.at(e, j);
            if (drainage::height_key(here) != static_cast<std::uint32_t>(key >> 32)) continue;
            const float step = drainage::float_above(here);
            for (int dx = -1; dx <= 1; ++dx) {
                const int e2 = ring.own_beside(e, dx);
                if (e2 < 0) continue;
                for (int dy = -1; dy <= 1; ++dy) {
                    if (dx == 0 && dy == 0) continue;
                    const int j2 = ring.position(j, dy);
                    if (j2 < 0) continue;
                    float& there = at.at(e2, j2);
                    const float h2 =
                        z[static_cast<std::size_t>(e2 - 1) * un + static_cast<std::size_t>(j2)];
                    const float v = h2 > step ? h2 : step;
                    if (v < there) {
                        there = v;
                        open.push(drainage::flood_key(v, index(e2, j2)));
                    }
                }
            }
        }
    };
    std::vector<float> before(un), after(un);
    int rounds = 0;
    for (;;) {
        flood();
        ++rounds;
        bool changed = false;
        if (ring.swaps()) {
            ring.swap(w, before.data(), after.data(), MPI_FLOAT);
            open = drainage::rising_queue();
            auto take = [&](int e, const std::vector<float>& got) {
                for (int j = 0; j < n; ++j) {
                    float& v = at.at(e, j);
                    const float g = got[static_cast<std::size_t>(j)];
                    if (g < v) {
                        v = g;
                        changed = true;
                        open.push(drainage::flood_key(g, index(e, j)));
                    }
                }
            };
            take(0, before);
            take(count + 1, after);
        }
        if (!any_process(changed)) break;
    }
    return rounds;
}

void receivers_of_lines(const line_layout& layout, const float* w, float base,
                        std::uint8_t* receiver) {
    const line_ring ring(layout);
    const int n = ring.n();
    const int count = ring.count();
    ringed<float, const float*> at(w, ring, 0.0f);
    ring.swap(w, at.before.data(), at.after.data(), MPI_FLOAT);
    for (int e = 1; e <= count; ++e) {
        const std::int64_t f = ring.field_line(e);
        for (int j = 0; j < n; ++j) {
            std::uint8_t best = receiver_self;
            const float h = at.at(e, j);
            const bool outlet =
                layout.wrap ? h <= base : f == 0 || f == n - 1 || j == 0 || j == n - 1;
            if (!outlet) {
                const double hk = h;
                double steepest = 0.0;
                ring.neighbours(e, j, [&](int d, int e2, int j2) {
                    const double drop = hk - static_cast<double>(at.at(e2, j2));
                    const bool diagonal = line_step(d) != 0 && position_step(d) != 0;
                    const double slope = diagonal ? drop * inv_sqrt2 : drop;
                    if (slope > steepest) {
                        steepest = slope;
                        best = static_cast<std::uint8_t>(d);
                    }
                });
            }
            receiver[static_cast<std::size_t>(e - 1) * static_cast<std::size_t>(n) +
                     static_cast<std::size_t>(j)] = best;
        }
    }
}

int area_of_lines(const line_layout& layout, const std::uint8_t* receiver, float* area) {
    const line_ring ring(layout);
    const int n = ring.n();
    const auto un = static_cast<std::size_t>(n);
    const int count = ring.count();
    ringed<std::uint8_t, const std::uint8_t*> to(receiver, ring, receiver_self);
    ring.swap(receiver, to.before.data(), to.after.data(), MPI_UINT8_T);
    ringed<float> a(area, ring, unknown_area);
    const std::size_t own = layout.own_samples();
    std::fill(area, area + own, unknown_area);
    // The donors still to come of each own sample, and the samples whose
    // donors have all come.
    std::vector<std::uint8_t> waiting(own, 0);
    std::vector<std::uint32_t> ready;
    auto own_index = [un](int e, int j) {
        return static_cast<std::size_t>(e - 1) * un + static_cast<std::size_t>(j);
    };
    for (int e = 1; e <= count; ++e)
        for (int j = 0; j < n; ++j) {
            std::uint8_t donors = 0;
            ring.neighbours(e, j, [&](int d, int e2, int j2) {
                if (to.at(e2, j2) == opposite(d)) ++donors;
            });
            waiting[own_index(e, j)] = donors;
            if (donors == 0) ready.push_back(static_cast<std::uint32_t>(own_index(e, j)));
        }
    // The own sample the sample (e, j) drains into, or -1.
    auto own_receiver = [&](int e, int j, std::uint8_t d) -> std::int64_t {
        if (d == receiver_self) return -1;
        const int e2 = ring.own_beside(e, line_step(d));
        const int j2 = ring.position(j, position_step(d));
        if (e2 < 0 || j2 < 0) return -1;
        return static_cast<std::int64_t>(own_index(e2, j2));
    };
    std::size_t done = 0;
    auto sum = [&] {
        while (!ready.empty()) {
            const std::uint32_t k = ready.back();
            ready.pop_back();
            const int e = static_cast<int>(k / un) + 1;
            const int j = static_cast<int>(k % un);
            float s = 1.0f;
            ring.neighbours(e, j, [&](int d, int e2, int j2) {
                if (to.at(e2, j2) == opposite(d)) s += a.at(e2, j2);
            });
            area[k] = s;
            ++done;
            const std::int64_t r = own_receiver(e, j, receiver[k]);
            if (r >= 0 && --waiting[static_cast<std::size_t>(r)] == 0)
                ready.push_back(static_cast<std::uint32_t>(r));
        }
    };
    std::vector<float> before(un), after(un);
    int rounds = 0;
    for (;;) {
        sum();
        ++rounds;
        if (!any_process(done != own)) break;
        ring.swap(area, before.data(), after.data(), MPI_FLOAT);
        auto take = [&](int e, const std::vector<float>& got) {
            for (int j = 0; j < n; ++j) {
                const float g = got[static_cast<std::size_t>(j)];
                float& v = a.at(e, j);
                if (g == unknown_area || v != unknown_area) continue;
                v = g;
                const std::int64_t r = own_receiver(e, j, to.at(e, j));
                if (r >= 0 && --waiting[static_cast<std::size_t>(r)] == 0)
                    ready.push_back(static_cast<std::uint32_t>(r));
            }
        };
        if (ring.swaps()) {
            take(0, before);
            take(count + 1, after);
        }
    }
    return rounds;
}

distributed_drainage drain_lines(const line_layout& layout, const float* z) {
    distributed_drainage d;
    const std::size_t own = layout.own_samples();
    d.area.assign(own, 1.0f);
    d.filled.assign(z, z + own);
    d.receiver.assign(own, receiver_self);
    if (layout.n < 3) return d;
    const float base = lowest_height(layout, z);
    d.rounds.fill = fill_lines(layout, z, d.filled.data());
    receivers_of_lines(layout, d.filled.data(), base, d.receiver.data());
    d.rounds.area = area_of_lines(layout, d.receiver.data(), d.area.data());
    return d;
}

}  // namespace hevrit
