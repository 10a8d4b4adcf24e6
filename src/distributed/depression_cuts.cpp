// The depression cuts over the processes (depression_cuts.h). Each flood of
// breach_pits is a function of the heights it reads: the samples it
// reaches and its pit's neighbours, and it writes only samples it reached.
// A process runs its own pits in their order while their floods stay on its
// lines, noting for every flood the old marks of the samples it reached and
// the old heights of those it lowered, so that any flood can be taken back.
// The first flood of all that reaches another process's lines is the only
// one whose reads may meet another process's writes: it is run alone, and
// the floods ranked after it that read what it lowered are taken back and
// run again. Each round ends one crossing flood.
#include "distributed/depression_cuts.h"

#include <mpi.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "distributed/erosion.h"
#include "synthesis/pit_flood.h"

namespace hevrit {

namespace {

constexpr int ask_tag = 60;     // lines a crossing flood wants: first, count
constexpr int answer_tag = 61;  // their heights
constexpr int done_tag = 62;    // the crossing flood has ended
constexpr int push_tag = 65;    // lines about a crossing flood's pit
constexpr int key_tag = 66;     // a process's next crossing flood
constexpr int carve_tag = 63;   // the lines of a field carved on rank 0
constexpr int carved_tag = 64;  // and back
// Lines asked for at once by a crossing flood: its fronts usually run on
// along the lines it has reached.
constexpr std::int64_t ask_lines = 8;
// Lines on each side of a crossing flood's pit sent to it unasked: most
// crossing floods are small hollows at the edge of a process's lines.
constexpr std::int64_t push_reach = 2;

constexpr std::uint64_t no_flood = std::numeric_limits<std::uint64_t>::max();

bool any_failed(bool failed) {
    int in = failed ? 1 : 0;
    int any = 0;
    MPI_Allreduce(&in, &any, 1, MPI_INT, MPI_LOR, MPI_COMM_WORLD);
    return any != 0;
}

}  // namespace

distributed_pit_cut::distributed_pit_cut(int n) : mark_(n), parent_(n), fetched_(n) {}

bool distributed_pit_cut::breach(const line_layout& l, const line_field<float>& h,
                                 const drainage::outlets& out,
                                 const line_field<std::uint32_t>& receiver,
                                 pit_cut_counts* counts) {
    using namespace pit_cuts;
    const int n = l.n;
    const auto un = static_cast<std::size_t>(n);
    std::vector<std::uint8_t> own(un, 0);
    const line_runs runs = own_runs(l);
    for (int r = 0; r < runs.runs; ++r)
        std::fill(own.begin() + runs.x0[r], own.begin() + runs.x1[r], std::uint8_t{1});
    auto owns = [&](std::size_t k) { return own[k / un] != 0; };
    // Marks are flood numbers, never used twice; long before they run out
    // the own lines start again from nothing.
    if (next_id_ > (std::uint32_t{1} << 31)) {
        for (int r = 0; r < runs.runs; ++r)
            std::fill(mark_.line(runs.x0[r]), mark_.line(runs.x1[r]), 0u);
        next_id_ = 1;
    }

    pits_.clear();
    for (int r = 0; r < runs.runs; ++r)
        for (std::size_t k = static_cast<std::size_t>(runs.x0[r]) * un;
             k < static_cast<std::size_t>(runs.x1[r]) * un; ++k)
            if ((receiver[k] & drainage::index_mask) == k && !is_outlet(out, k, h[k]))
                pits_.push_back(static_cast<std::uint32_t>(k));
    std::sort(pits_.begin(), pits_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return drainage::flood_key(h[a], a) < drainage::flood_key(h[b], b);
    });
    keys_.resize(pits_.size());
    for (std::size_t i = 0; i < pits_.size(); ++i)
        keys_[i] = drainage::flood_key(h[pits_[i]], pits_[i]);
    records_.clear();
    read_log_.clear();
    write_log_.clear();

    pit_cut_counts c;
    c.pits = pits_.size();
    std::size_t next = 0;  // the next pit to flood
    std::size_t done = 0;  // records_ before this are final
    bool blocked = false;  // pits_[next] is a crossing flood
    bool failed = false;

    // The own lines as they are; a sample elsewhere stops the flood.
    struct own_lines {
        const line_field<float>& h;
        const line_field<std::uint32_t>& mark;
        std::vector<old_mark>& log;
        const std::vector<std::uint8_t>& own;
        std::size_t un;
        float height(std::size_t k) const { return h[k]; }
        bool known(std::size_t k) const { return own[k / un] != 0; }
        bool reach(std::size_t k) {
            if (own[k / un] == 0) return false;
            log.push_back({static_cast<std::uint32_t>(k), mark[k]});
            return true;
        }
    } mine{h, mark_, read_log_, own, un};

    auto restore_marks = [&](std::size_t from) {
        for (std::size_t i = read_log_.size(); i-- > from;)
            mark_[read_log_[i].k] = read_log_[i].mark;
        read_log_.resize(from);
    };
    // Takes back records_[from] and every record after it.
    auto take_back = [&](std::size_t from) {
        for (std::size_t i = write_log_.size(); i-- > records_[from].writes;)
            h[write_log_[i].k] = write_log_[i].h;
        write_log_.resize(records_[from].writes);
        restore_marks(records_[from].reads);
        c.undone += records_.size() - from;
        next = records_[from].pit;
        records_.resize(from);
        blocked = false;
    };

    std::vector<std::uint8_t> have(un, 0);
    std::vector<std::pair<std::int64_t, std::int64_t>> fetched;
    std::vector<old_height> before;  // heights before the floods ranked after the crossing one
    std::vector<float> lines;
    std::vector<std::uint32_t> message;  // a crossing flood's end
    std::vector<std::int64_t> window;    // the lines sent unasked
    std::vector<float> pushing;
    // This process's pits in order while their floods stay on its lines;
    // gives the key of the first that does not (or none).
    auto run_own = [&] {
        while (!blocked && next < pits_.size()) {
            const std::uint32_t p = pits_[next];
            flood_record rec{keys_[next],      next_id_++,        next,
                             read_log_.size(), write_log_.size(), false};
            const flood_end end = flood_pit(out, p, rec.id, mine, mark_.data(), parent_.data(),
                                            front_, path_, heights_);
            ++c.floods;
            if (end == flood_end::stopped) {
                restore_marks(rec.reads);
                blocked = true;
                break;
            }
            if (end == flood_end::passed_over) {
                // Passed over by what it read of its own height: a cut that
                // lowers the pit takes it back.
                read_log_.push_back({p, mark_[p]});
                mark_[p] = rec.id;
            } else if (end == flood_end::cut) {
                for (std::size_t i = 0; i < path_.size(); ++i) {
                    const std::uint32_t k = path_[i];
                    write_log_.push_back({k, h[k]});
                    h[k] = std::min(h[k], heights_[i]);
                }
            } else {
                rec.failed = true;
            }
            records_.push_back(rec);
            ++next;
        }
        return blocked ? keys_[next] : no_flood;
    };
    // Every process's first crossing flood. After a crossing flood only its
    // holder and the holders of what it lowered run on; they tell the
    // others their new first one, so a round takes one message from the
    // holder and one from each process it cut into.
    const auto ranks = static_cast<int>(l.first.size());
    std::vector<std::uint64_t> table(static_cast<std::size_t>(ranks));
    {
        std::uint64_t key = run_own();
        MPI_Allgather(&key, 1, MPI_UINT64_T, table.data(), 1, MPI_UINT64_T, MPI_COMM_WORLD);
    }
    std::vector<int> affected;
    for (;;) {
        const std::uint64_t first = *std::min_element(table.begin(), table.end());
        if (first == no_flood) break;
        ++c.crossing;
        // Every flood ranked before the first crossing one stayed on one
        // process's lines, which no other flood before it touched: final.
        while (done < records_.size() && records_[done].key < first)
            failed = failed || records_[done++].failed;
        const std::uint32_t p = drainage::flood_index(first);
        const int holder = l.owner(static_cast<std::int64_t>(p / un));
        // The lines about the pit held elsewhere, which its flood nearly
        // always reads first: their holders send them unasked.
        window.clear();
        for (std::int64_t d = -push_reach; d <= push_reach; ++d) {
            std::int64_t x = static_cast<std::int64_t>(p / un) + d;
            if (l.wrap) x = (x % n + n) % n;
            if (x < 0 || x >= n || l.owner(x) == holder) continue;
            if (std::find(window.begin(), window.end(), x) == window.end()) window.push_back(x);
        }
        if (l.rank == holder) {
            std::vector<MPI_Request> pushed(window.size());
            for (std::size_t i = 0; i < window.size(); ++i) {
                const std::int64_t x = window[i];
                MPI_Irecv(fetched_.line(x), n, MPI_FLOAT, l.owner(x), push_tag, MPI_COMM_WORLD,
                          &pushed[i]);
                have[static_cast<std::size_t>(x)] = 1;
                fetched.push_back({x, 1});
            }
            MPI_Waitall(static_cast<int>(pushed.size()), pushed.data(), MPI_STATUSES_IGNORE);
            // Every other sample read as the holders had it before the
            // floods ranked after this one.
            struct crossing_lines {
                distributed_pit_cut& cut;
                const line_layout& l;
                const line_field<float>& h;
                const std::vector<std::uint8_t>& own;
                std::vector<std::uint8_t>& have;
                std::vector<std::pair<std::int64_t, std::int64_t>>& fetched;
                pit_cut_counts& c;
                std::size_t un;
                float height(std::size_t k) {
                    const std::size_t x = k / un;
                    if (own[x]) return h[k];
                    if (!have[x]) fetch(static_cast<std::int64_t>(x));
                    return cut.fetched_[k];
                }
                static bool known(std::size_t) { return true; }
                static bool reach(std::size_t) { return true; }
                // The lines of x's block held by x's holder and not yet here.
                void fetch(std::int64_t x) {
                    const int q = l.owner(x);
                    const std::int64_t from = x - x % ask_lines;
                    const std::int64_t to = std::min<std::int64_t>(from + ask_lines, l.n);
                    std::int64_t lo = x;
                    std::int64_t hi = x + 1;
                    while (lo > from && !have[static_cast<std::size_t>(lo - 1)] &&
                           l.owner(lo - 1) == q)
                        --lo;
                    while (hi < to && !have[static_cast<std::size_t>(hi)] && l.owner(hi) == q) ++hi;
                    std::int64_t ask[2] = {lo, hi - lo};
                    MPI_Send(ask, 2, MPI_INT64_T, q, ask_tag, MPI_COMM_WORLD);
                    MPI_Recv(cut.fetched_.line(lo), static_cast<int>((hi - lo) * l.n), MPI_FLOAT, q,
                             answer_tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
                    std::fill(have.begin() + lo, have.begin() + hi, std::uint8_t{1});
                    fetched.push_back({lo, hi - lo});
                    ++c.fetches;
                }
            } src{*this, l, h, own, have, fetched, c, un};
            const flood_end end = flood_pit(out, p, next_id_++, src, mark_.data(), parent_.data(),
                                            front_, path_, heights_);
            for (const auto& [x, count] : fetched) {
                std::fill(have.begin() + x, have.begin() + x + count, std::uint8_t{0});
                fetched_.forget(x, count);
                mark_.forget(x, count);
                parent_.forget(x, count);
            }
            fetched.clear();
            const std::size_t length = end == flood_end::cut ? path_.size() : 0;
            for (std::size_t i = 0; i < length; ++i)
                if (owns(path_[i])) h[path_[i]] = std::min(h[path_[i]], heights_[i]);
            ++next;
            blocked = false;
            failed = failed || end == flood_end::no_way_out;
            // The end goes to every other process in one message: how it
            // ended, the cut's length, the holder's next crossing flood, the
            // cut's samples and their heights' bits.
            message.assign(4 + 2 * length, 0u);
            message[0] = static_cast<std::uint32_t>(end);
            message[1] = static_cast<std::uint32_t>(length);
            std::copy(path_.begin(), path_.begin() + static_cast<std::ptrdiff_t>(length),
                      message.begin() + 4);
            if (length > 0) std::memcpy(message.data() + 4 + length, heights_.data(), 4 * length);
            // The cut in hand, the holder goes on with its own pits first
            // (their floods reuse the cut's room).
            const std::uint64_t key = run_own();
            table[static_cast<std::size_t>(holder)] = key;
            message[2] = static_cast<std::uint32_t>(key);
            message[3] = static_cast<std::uint32_t>(key >> 32);
            std::vector<MPI_Request> sends;
            for (int r = 0; r < ranks; ++r) {
                if (r == holder) continue;
                sends.emplace_back();
                MPI_Isend(message.data(), static_cast<int>(message.size()), MPI_UINT32_T, r,
                          done_tag, MPI_COMM_WORLD, &sends.back());
            }
            MPI_Waitall(static_cast<int>(sends.size()), sends.data(), MPI_STATUSES_IGNORE);
        } else {
            // The heights before the first flood ranked after the crossing
            // one, where those floods lowered a sample: found when first
            // asked for.
            bool found = false;
            auto find_before = [&] {
                found = true;
                before.clear();
                if (done < records_.size())
                    before.assign(
                        write_log_.begin() + static_cast<std::ptrdiff_t>(records_[done].writes),
                        write_log_.end());
                std::stable_sort(
                    before.begin(), before.end(),
                    [](const old_height& a, const old_height& b) { return a.k < b.k; });
                before.erase(std::unique(before.begin(), before.end(),
                                         [](const old_height& a, const old_height& b) {
                                             return a.k == b.k;
                                         }),
                             before.end());
            };
            // Lines [x, x + count) as they were before those floods.
            auto heights_before = [&](std::int64_t x, std::int64_t count, float* into) {
                if (!found) find_before();
                const std::size_t k0 = static_cast<std::size_t>(x) * un;
                const std::size_t k1 = k0 + static_cast<std::size_t>(count) * un;
                std::copy(h.data() + k0, h.data() + k1, into);
                auto at =
                    std::lower_bound(before.begin(), before.end(), k0,
                                     [](const old_height& a, std::size_t k) { return a.k < k; });
                for (; at != before.end() && at->k < k1; ++at) into[at->k - k0] = at->h;
            };
            std::size_t mine_pushed = 0;
            for (const std::int64_t x : window) mine_pushed += l.owner(x) == l.rank;
            pushing.resize(mine_pushed * un);
            std::vector<MPI_Request> pushed;
            for (const std::int64_t x : window) {
                if (l.owner(x) != l.rank) continue;
                float* line = pushing.data() + pushed.size() * un;
                heights_before(x, 1, line);
                pushed.emplace_back();
                MPI_Isend(line, n, MPI_FLOAT, holder, push_tag, MPI_COMM_WORLD, &pushed.back());
            }
            for (;;) {
                MPI_Status st;
                MPI_Probe(holder, MPI_ANY_TAG, MPI_COMM_WORLD, &st);
                if (st.MPI_TAG == done_tag) {
                    int words = 0;
                    MPI_Get_count(&st, MPI_UINT32_T, &words);
                    message.resize(static_cast<std::size_t>(words));
                    MPI_Recv(message.data(), words, MPI_UINT32_T, holder, done_tag, MPI_COMM_WORLD,
                             MPI_STATUS_IGNORE);
                    MPI_Waitall(static_cast<int>(pushed.size()), pushed.data(),
                                MPI_STATUSES_IGNORE);
                    break;
                }
                std::int64_t ask[2];
                MPI_Recv(ask, 2, MPI_INT64_T, holder, ask_tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
                lines.resize(static_cast<std::size_t>(ask[1]) * un);
                heights_before(ask[0], ask[1], lines.data());
                MPI_Send(lines.data(), static_cast<int>(lines.size()), MPI_FLOAT, holder,
                         answer_tag, MPI_COMM_WORLD);
            }
        }
        const std::size_t length = message[1];
        // Everyone, the holder too (its own floods have used the room since),
        // reads the cut from the message.
        {
            table[static_cast<std::size_t>(holder)] =
                message[2] | static_cast<std::uint64_t>(message[3]) << 32;
            path_.assign(message.begin() + 4,
                         message.begin() + 4 + static_cast<std::ptrdiff_t>(length));
            heights_.resize(length);
            std::memcpy(heights_.data(), message.data() + 4 + length, 4 * length);
        }
        // The other processes the cut lowers samples of.
        affected.clear();
        for (std::size_t i = 0; i < length; ++i) {
            const int q = l.owner(static_cast<std::int64_t>(path_[i] / un));
            if (q != holder && std::find(affected.begin(), affected.end(), q) == affected.end())
                affected.push_back(q);
        }
        std::sort(affected.begin(), affected.end());
        std::vector<MPI_Request> told;
        std::uint64_t my_key = 0;
        if (std::find(affected.begin(), affected.end(), l.rank) != affected.end()) {
            // Take back the floods ranked after this one that read a sample
            // it lowers, with everything run after them; the marks of those
            // left then show whether any other read one.
            for (;;) {
                if (done == records_.size()) break;
                const std::uint32_t first_id = records_[done].id;
                std::uint32_t least = std::numeric_limits<std::uint32_t>::max();
                for (const std::uint32_t k : path_)
                    if (owns(k) && mark_[k] >= first_id) least = std::min(least, mark_[k]);
                if (least == std::numeric_limits<std::uint32_t>::max()) break;
                const auto at = std::lower_bound(
                    records_.begin() + static_cast<std::ptrdiff_t>(done), records_.end(), least,
                    [](const flood_record& r, std::uint32_t id) { return r.id < id; });
                take_back(static_cast<std::size_t>(at - records_.begin()));
            }
            for (std::size_t i = 0; i < length; ++i)
                if (owns(path_[i])) h[path_[i]] = std::min(h[path_[i]], heights_[i]);
            my_key = run_own();
            table[static_cast<std::size_t>(l.rank)] = my_key;
            for (int r = 0; r < ranks; ++r) {
                if (r == l.rank) continue;
                told.emplace_back();
                MPI_Isend(&my_key, 1, MPI_UINT64_T, r, key_tag, MPI_COMM_WORLD, &told.back());
            }
        }
        for (const int q : affected)
            if (q != l.rank)
                MPI_Recv(&table[static_cast<std::size_t>(q)], 1, MPI_UINT64_T, q, key_tag,
                         MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        MPI_Waitall(static_cast<int>(told.size()), told.data(), MPI_STATUSES_IGNORE);
        // What is final is no longer needed to take anything back.
        if (done == records_.size()) {
            records_.clear();
            read_log_.clear();
            write_log_.clear();
            done = 0;
        }
    }
    while (done < records_.size()) failed = failed || records_[done++].failed;
    records_.clear();
    read_log_.clear();
    write_log_.clear();
    if (counts) *counts = c;
    return !any_failed(failed);
}

namespace {

// The whole field carved on rank 0 (drainage::carve_depressions) and its
// lines sent back. A field whose pits all find a way out never comes here;
// a flood finds none only where no outlet admits a descent, which a finite
// field does not give, so one process holding the whole field for it is
// no burden in practice.
void carve_on_rank0(const line_layout& l, const line_field<float>& h,
                    const drainage::outlets& out) {
    const int n = l.n;
    const auto un = static_cast<std::size_t>(n);
    if (l.rank == 0) {
        std::vector<float> field(un * un);
        for (std::int64_t x = 0; x < n; ++x) {
            float* at = field.data() + static_cast<std::size_t>(x) * un;
            const int q = l.owner(x);
            if (q == 0)
                std::copy(h.line(x), h.line(x) + un, at);
            else
                MPI_Recv(at, n, MPI_FLOAT, q, carve_tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        }
        std::vector<std::uint32_t> parent(un * un);
        drainage::carve_depressions(drainage::grid{field.data(), 1, n, l.wrap}, out, parent.data());
        for (std::int64_t x = 0; x < n; ++x) {
            float* at = field.data() + static_cast<std::size_t>(x) * un;
            const int q = l.owner(x);
            if (q == 0)
                std::copy(at, at + un, h.line(x));
            else
                MPI_Send(at, n, MPI_FLOAT, q, carved_tag, MPI_COMM_WORLD);
        }
        return;
    }
    for (std::int64_t x = 0; x < n; ++x)
        if (holds_line(l, x)) MPI_Send(h.line(x), n, MPI_FLOAT, 0, carve_tag, MPI_COMM_WORLD);
    for (std::int64_t x = 0; x < n; ++x)
        if (holds_line(l, x))
            MPI_Recv(h.line(x), n, MPI_FLOAT, 0, carved_tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
}

}  // namespace

bool cut_depressions_distributed(const line_layout& l, const line_field<float>& h,
                                 const drainage::outlets& out,
                                 const line_field<std::uint32_t>& receiver,
                                 distributed_pit_cut& cut, pit_cut_counts* counts) {
    if (!cut.breach(l, h, out, receiver, counts)) carve_on_rank0(l, h, out);
    return true;
}

}  // namespace hevrit
