// The tiles of a distributed run, written by the processes themselves: each
// tile has one writer process, which makes its file line by line as hevrit
// does; the lines of the tile it does not hold come from the processes that
// do, only the tile's own positions of them, in rounds that every process
// takes together. No process ever holds more of the field than its slab and
// a round's lines of its own tiles.
//
// Tiles are handed out in their order (rows from the north, each from the
// west) in P runs of equal length, so a writer's tiles mostly lie over its
// own lines. Every tile file is opened before the first line is written and
// the files are put under their names in tile order, as hevrit does: a
// failure leaves the tiles before it and nothing after.
#include "output/tiles.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/formatted.h"
#include "distributed/outputs.h"

namespace hevrit {

namespace {

// The writer of tile t of count, among ranks processes.
int writer_of(std::size_t t, std::size_t count, int ranks) {
    return static_cast<int>(t * static_cast<std::size_t>(ranks) / count);
}

// Sends e from this process to rank 0 (tag 3), or, on rank 0, receives it
// from rank from. Errors travel as their parts' streams and texts, their
// status and kind.
constexpr int error_tag = 3;

void send_error(const error& e) {
    std::string bytes;
    auto put = [&bytes](long long v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(e.status);
    put(static_cast<long long>(e.kind));
    put(static_cast<long long>(e.parts.size()));
    for (const error::part& p : e.parts) {
        put(p.to == stream::out ? 0 : 1);
        put(static_cast<long long>(p.text.size()));
        bytes += p.text;
    }
    MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_CHAR, 0, error_tag, MPI_COMM_WORLD);
}

error receive_error(int from) {
    MPI_Status probe;
    MPI_Probe(from, error_tag, MPI_COMM_WORLD, &probe);
    int size = 0;
    MPI_Get_count(&probe, MPI_CHAR, &size);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    MPI_Recv(bytes.data(), size, MPI_CHAR, from, error_tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    std::size_t at = 0;
    auto take = [&bytes, &at]() {
        long long v = 0;
        std::memcpy(&v, bytes.data() + at, sizeof v);
        at += sizeof v;
        return v;
    };
    error e;
    e.status = static_cast<int>(take());
    e.kind = static_cast<error_kind>(take());
    const long long parts = take();
    for (long long k = 0; k < parts; ++k) {
        const stream to = take() == 0 ? stream::out : stream::err;
        const auto length = static_cast<std::size_t>(take());
        e.parts.push_back({to, bytes.substr(at, length)});
        at += length;
    }
    return e;
}

// The error of tile t's writer, on rank 0; on the others an error with no
// text. Collective over the writer and rank 0 only.
error error_on_rank0(const slab& s, int writer, const status& mine) {
    if (writer == 0) return s.rank == 0 ? *mine : error{};
    if (s.rank == writer) send_error(*mine);
    if (s.rank == 0) return receive_error(writer);
    return error{};
}

// The first tile (in tile order) whose writer failed, or count: every
// process gets the same.
std::size_t first_failed(std::size_t mine, std::size_t count) {
    unsigned long long in = mine;
    unsigned long long out = count;
    MPI_Allreduce(&in, &out, 1, MPI_UNSIGNED_LONG_LONG, MPI_MIN, MPI_COMM_WORLD);
    return static_cast<std::size_t>(out);
}

// Floats of a round's lines a process receives at most: rounds are as
// long as this allows for the process with the most tiles, 1 to 32 lines.
constexpr std::size_t round_floats = std::size_t{1} << 22;
constexpr std::int64_t most_round_lines = 32;

}  // namespace

status save_tiles_distributed(slab& s, const settings& st, const generated& g,
                              progress_sink& console, temp_watch& guard) {
    result<tile_plan> planned = plan_tiles(st);
    // Validation has refused settings without a plan.
    assert(planned);
    const tile_plan& plan = *planned;
    const slab_lines map = lines_of(s, st, g);
    const std::size_t count = plan.tiles.size();
    const int k = st.tiles->count;
    const std::int64_t side = plan.side;
    const auto uside = static_cast<std::size_t>(side);
    const std::int64_t n = map.period();
    const auto ranks = static_cast<std::size_t>(s.ranks);

    std::vector<std::size_t> mine;  // this process's tiles, in tile order
    std::size_t most_tiles = 0;
    {
        std::vector<std::size_t> per_rank(ranks, 0);
        for (std::size_t t = 0; t < count; ++t) {
            const int w = writer_of(t, count, s.ranks);
            ++per_rank[static_cast<std::size_t>(w)];
            if (w == s.rank) mine.push_back(t);
        }
        most_tiles = *std::max_element(per_rank.begin(), per_rank.end());
    }

    console.now(formatted("saving %d x %d tiles...", k, k));
    // Every tile file opened, in tile order; the first that cannot be ends
    // the save everywhere, with its writer's message.
    std::vector<std::unique_ptr<output_writer>> writers(mine.size());
    std::size_t failed = count;
    status failure;
    for (std::size_t m = 0; m < mine.size(); ++m) {
        const tile& t = plan.tiles[mine[m]];
        result<std::unique_ptr<output_writer>> opened =
            output_writer::open(st, g.seed, t.name, static_cast<unsigned>(side), t.first_line,
                                t.first_position, console, &guard);
        if (!opened) {
            failed = mine[m];
            failure = opened.take_error();
            break;
        }
        writers[m] = std::move(*opened);
    }
    if (const std::size_t f = first_failed(failed, count); f < count) {
        const int w = writer_of(f, count, s.ranks);
        return error_on_rank0(s, w, s.rank == w ? failure : status{});
    }

    // The tiled field's line that row r of a tile of tile row j shows.
    auto line_of = [&](int j, std::int64_t r) {
        const std::int64_t from_top = plan.south_first ? side - 1 - r : r;
        return (plan.tiles[static_cast<std::size_t>(j) * static_cast<std::size_t>(k)].first_line +
                from_top) %
               n;
    };
    const std::int64_t round_lines = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(round_floats / std::max<std::size_t>(1, most_tiles * uside)), 1,
        most_round_lines);

    // Rank 0 draws the line at its own tiles' lines written.
    const stage_progress stage(
        console, progress_stage::save,
        static_cast<std::uint64_t>(mine.size()) * static_cast<std::uint64_t>(side));
    std::vector<bool> broken(mine.size(), false);  // a tile whose writing failed
    std::vector<int> owner(static_cast<std::size_t>(k) * most_round_lines);
    std::vector<int> send_counts(ranks), send_at(ranks), receive_counts(ranks), receive_at(ranks);
    std::vector<float> sent, received;
    std::vector<float> row(uside);
    for (std::int64_t r0 = 0; r0 < side; r0 += round_lines) {
        const std::int64_t lines = std::min(round_lines, side - r0);
        for (int j = 0; j < k; ++j)
            for (std::int64_t r = 0; r < lines; ++r)
                owner[static_cast<std::size_t>(j * lines + r)] =
                    s.owner_of_y(map.mesh_line(line_of(j, r0 + r)));
        // What every process sends every other, in one order both sides
        // know: by writer, its tiles in tile order, each tile's rows in
        // order; the rows a process holds of tiles another writes.
        std::fill(send_counts.begin(), send_counts.end(), 0);
        std::fill(receive_counts.begin(), receive_counts.end(), 0);
        for (std::size_t t = 0; t < count; ++t) {
            const int w = writer_of(t, count, s.ranks);
            const int j = plan.tiles[t].row;
            for (std::int64_t r = 0; r < lines; ++r) {
                const int o = owner[static_cast<std::size_t>(j * lines + r)];
                if (o == w) continue;
                if (o == s.rank) send_counts[static_cast<std::size_t>(w)] += static_cast<int>(side);
                if (w == s.rank)
                    receive_counts[static_cast<std::size_t>(o)] += static_cast<int>(side);
            }
        }
        int sends = 0, receives = 0;
        for (std::size_t p = 0; p < ranks; ++p) {
            send_at[p] = sends;
            receive_at[p] = receives;
            sends += send_counts[p];
            receives += receive_counts[p];
        }
        sent.resize(static_cast<std::size_t>(sends));
        received.resize(static_cast<std::size_t>(receives));
        std::vector<int> filled(send_at);
        for (std::size_t t = 0; t < count; ++t) {
            const int w = writer_of(t, count, s.ranks);
            if (w == s.rank) continue;
            const tile& tl = plan.tiles[t];
            for (std::int64_t r = 0; r < lines; ++r) {
                if (owner[static_cast<std::size_t>(tl.row * lines + r)] != s.rank) continue;
                const std::int64_t line = line_of(tl.row, r0 + r);
                map.get_window(std::span<const std::int64_t>(&line, 1), tl.first_position, side,
                               sent.data() + filled[static_cast<std::size_t>(w)], 0);
                filled[static_cast<std::size_t>(w)] += static_cast<int>(side);
            }
        }
        MPI_Alltoallv(sent.data(), send_counts.data(), send_at.data(), MPI_FLOAT, received.data(),
                      receive_counts.data(), receive_at.data(), MPI_FLOAT, MPI_COMM_WORLD);

        // Each of this process's tiles takes its rows, in order: its own
        // lines from the slab, the others' from what came from their
        // owners, in the order they were sent.
        std::vector<int> taken(receive_at);
        for (std::size_t m = 0; m < mine.size(); ++m) {
            const tile& tl = plan.tiles[mine[m]];
            for (std::int64_t r = 0; r < lines; ++r) {
                const int o = owner[static_cast<std::size_t>(tl.row * lines + r)];
                const float* from = nullptr;
                if (o == s.rank) {
                    const std::int64_t line = line_of(tl.row, r0 + r);
                    map.get_window(std::span<const std::int64_t>(&line, 1), tl.first_position, side,
                                   row.data(), 0);
                    from = row.data();
                } else {
                    from = received.data() + taken[static_cast<std::size_t>(o)];
                    taken[static_cast<std::size_t>(o)] += static_cast<int>(side);
                }
                if (!broken[m] && (!writers[m]->write_row(std::span<const float>(from, uside)) ||
                                   writers[m]->file().failed()))
                    broken[m] = true;
                stage.add(1);
            }
        }
    }

    // Under their names in tile order; the first that fails ends it, and
    // the tiles after it are discarded as their writers go.
    for (std::size_t t = 0; t < count; ++t) {
        const int w = writer_of(t, count, s.ranks);
        status closed;
        if (w == s.rank) {
            const std::size_t m = t - mine.front();  // a writer's tiles follow each other
            closed = broken[m] ? writers[m]->fail() : writers[m]->close();
            writers[m].reset();
        }
        int ok = closed ? 0 : 1;
        MPI_Bcast(&ok, 1, MPI_INT, w, MPI_COMM_WORLD);
        if (!ok) return error_on_rank0(s, w, closed);
    }
    console.now("files written\n");
    return {};
}

}  // namespace hevrit
