// Writing the file from the lines each process holds. A process holds
// whole output lines (the mesh lines y), so the peak shift moves each line
// whole to another place in the file and rotates the positions within it.
//
// Into a regular file every process writes its own lines, through MPI-IO,
// into the temporary file rank 0 has opened and will rename: at offsets
// computed from the line width for the fixed-width formats, and for the
// text formats at offsets from an exclusive scan of the byte counts of the
// lines before. The formats a library writes (PNG: one compressed stream in
// line order) and a device or pipe take their bytes in order: there the
// lines go to rank 0, which writes them as the single-process save does.
// With -edge the file has a line and a position more, repeating line 0 and
// position 0: the process holding line 0 provides line N too.
#include "output/save.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "distributed/shutdown.h"
#include "distributed/slab_lines.h"
#include "distributed/stages.h"
#include "output/formats.h"
#include "output/output_file.h"
#include "output/picture_save.h"
#include "output/text.h"

namespace hevrit {

namespace {

// Output lines [first, end).
struct line_range {
    std::int64_t first = 0;
    std::int64_t end = 0;
};

// The output lines showing mesh lines y0 .. y0 + count - 1 under the line
// shift: line i shows mesh line (i mod N + shift) mod N, for i below side
// (N, or N + 1 with -edge). At most three ranges, in line order.
std::vector<line_range> output_lines(std::int64_t y0, std::int64_t count, std::int64_t n,
                                     std::int64_t shift, std::int64_t side) {
    std::vector<line_range> out;
    if (count == 0) return out;
    const std::int64_t a = ((y0 - shift) % n + n) % n;
    if (a + count <= n) {
        out.push_back({a, a + count});
    } else {
        out.push_back({0, a + count - n});
        out.push_back({a, n});
    }
    // Line N repeats line 0.
    if (side > n && out.front().first == 0) out.push_back({n, n + 1});
    return out;
}

slab_lines lines_of(slab& s, const settings& st, const generated& g) {
    return slab_lines(s, static_cast<std::int64_t>(output_side(st)), g.shift_x, g.shift_y);
}

// Output lines per message on their way to rank 0: about a MiB.
std::int64_t lines_per_message(std::int64_t n) {
    return std::max<std::int64_t>(1, (std::int64_t{1} << 18) / n);
}

// Rank 0 writes every line in order; the others send theirs to it.
// Returns, on rank 0, whether the lines were all accepted.
bool write_lines_in_order(slab& s, output_writer* w, const slab_lines& map,
                          const stage_meter& meter) {
    const std::int64_t n = s.n;
    const std::int64_t per = lines_per_message(map.side());
    const auto un = static_cast<std::size_t>(map.side());
    std::vector<float> buffer(static_cast<std::size_t>(per) * un);
    if (s.rank != 0) {
        for (const line_range& r : output_lines(s.y0, s.ny, n, map.shift_y(), map.side())) {
            for (std::int64_t i = r.first; i < r.end; i += per) {
                const std::int64_t count = std::min(per, r.end - i);
                for (std::int64_t t = 0; t < count; ++t)
                    map.get(i + t, buffer.data() + static_cast<std::size_t>(t) * un);
                MPI_Send(buffer.data(), static_cast<int>(count * map.side()), MPI_FLOAT, 0, 0,
                         MPI_COMM_WORLD);
            }
        }
        return true;
    }
    // Where each rank's lines lie in the file, to know how many lines each
    // of its messages holds.
    std::vector<std::vector<line_range>> ranges(static_cast<std::size_t>(s.ranks));
    for (int r = 0; r < s.ranks; ++r)
        ranges[static_cast<std::size_t>(r)] =
            output_lines(s.y_first[static_cast<std::size_t>(r)],
                         s.y_count[static_cast<std::size_t>(r)], n, map.shift_y(), map.side());
    std::vector<float> row(un);
    bool ok = true;
    std::int64_t left = 0;  // lines of the current message not yet written
    const float* next = nullptr;
    for (std::int64_t i = 0; i < map.side(); ++i) {
        const int owner = s.owner_of_y(map.mesh_line(i));
        const float* line = nullptr;
        if (owner == 0) {
            map.get(i, row.data());
            line = row.data();
        } else {
            if (left == 0) {
                // Messages start at the first line of a range and every per
                // lines after it; lines are taken in order, so a message
                // is due exactly when the last one is used up.
                std::int64_t end = i + 1;
                for (const line_range& r : ranges[static_cast<std::size_t>(owner)])
                    if (i >= r.first && i < r.end) end = r.end;
                const std::int64_t count = std::min(per, end - i);
                MPI_Recv(buffer.data(), static_cast<int>(count * map.side()), MPI_FLOAT, owner, 0,
                         MPI_COMM_WORLD, MPI_STATUS_IGNORE);
                left = count;
                next = buffer.data();
            }
            line = next;
            next += un;
            --left;
        }
        if (ok && !w->write_row(std::span<const float>(line, un))) ok = false;
        meter.add(1);
    }
    return ok;
}

// Encodes output lines [first, end) of a sample-by-sample format into out,
// each with its line end; returns the end of the text.
char* encode_lines(const slab_lines& map, const format_info& format, std::int64_t first,
                   std::int64_t end, char* out, std::vector<float>& row) {
    for (std::int64_t i = first; i < end; ++i) {
        map.get(i, row.data());
        for (const float x : row) out = format.encode_sample(out, x);
        if (format.text) *out++ = '\n';
    }
    return out;
}

// The widest a line can be encoded: every sample at its most, and the end.
std::size_t line_room(std::int64_t n) {
    return static_cast<std::size_t>(n) * max_number_text + 1;
}

// Every process writes its lines at their offsets in the file at path, the
// header's bytes at its start being rank 0's. Returns the collective
// outcome.
bool write_lines_at_offsets(slab& s, const slab_lines& map, const std::string& path,
                            std::uint64_t header_bytes, const format_info& format,
                            const stage_meter& meter) {
    const std::int64_t n = s.n;
    const std::vector<line_range> mine = output_lines(s.y0, s.ny, n, map.shift_y(), map.side());
    std::vector<float> row(static_cast<std::size_t>(map.side()));
    const std::size_t room = std::max(line_room(map.side()), std::size_t{1} << 20);
    std::unique_ptr<char[]> text(new (std::nothrow) char[room]);
    if (!all_true(text != nullptr)) return false;

    // The bytes of each held range: fixed per line for the binary formats,
    // counted by encoding the lines once for the text formats.
    constexpr int most = 3;
    long long counts[most] = {0, 0, 0};
    long long starts[most] = {-1, -1, -1};
    for (std::size_t t = 0; t < mine.size(); ++t) {
        starts[t] = mine[t].first;
        if (!format.text) {
            char probe[max_number_text];
            const auto width = format.encode_sample(probe, 0.0f) - probe;
            counts[t] = (mine[t].end - mine[t].first) * map.side() * width;
            continue;
        }
        for (std::int64_t i = mine[t].first; i < mine[t].end; ++i)
            counts[t] += encode_lines(map, format, i, i + 1, text.get(), row) - text.get();
    }
    // The exclusive scan in line order: a range starts after every range
    // of any process that comes before it in the file.
    std::vector<long long> all_starts(most * static_cast<std::size_t>(s.ranks));
    std::vector<long long> all_counts(most * static_cast<std::size_t>(s.ranks));
    MPI_Allgather(starts, most, MPI_LONG_LONG, all_starts.data(), most, MPI_LONG_LONG,
                  MPI_COMM_WORLD);
    MPI_Allgather(counts, most, MPI_LONG_LONG, all_counts.data(), most, MPI_LONG_LONG,
                  MPI_COMM_WORLD);
    MPI_Offset offsets[most] = {0, 0, 0};
    for (std::size_t t = 0; t < mine.size(); ++t) {
        long long before = static_cast<long long>(header_bytes);
        for (std::size_t u = 0; u < all_starts.size(); ++u)
            if (all_starts[u] >= 0 && all_starts[u] < starts[t]) before += all_counts[u];
        offsets[t] = before;
    }

    MPI_File fh;
    const bool opened = MPI_File_open(MPI_COMM_WORLD, path.c_str(), MPI_MODE_WRONLY, MPI_INFO_NULL,
                                      &fh) == MPI_SUCCESS;
    if (!all_true(opened)) return false;
    bool ok = true;
    for (std::size_t t = 0; t < mine.size() && ok; ++t) {
        MPI_Offset at = offsets[t];
        for (std::int64_t i = mine[t].first; i < mine[t].end && ok;) {
            char* out = text.get();
            while (i < mine[t].end &&
                   static_cast<std::size_t>(out - text.get()) + line_room(map.side()) <= room) {
                out = encode_lines(map, format, i, i + 1, out, row);
                ++i;
                meter.add(1);
            }
            const auto bytes = static_cast<int>(out - text.get());
            MPI_Status status;
            if (MPI_File_write_at(fh, at, text.get(), bytes, MPI_BYTE, &status) != MPI_SUCCESS) {
                ok = false;
                break;
            }
            int written = 0;
            MPI_Get_count(&status, MPI_BYTE, &written);
            if (written != bytes) ok = false;
            at += bytes;
        }
    }
    ok = MPI_File_close(&fh) == MPI_SUCCESS && ok;
    return all_true(ok);
}

// The error every process returns when rank 0's failed: rank 0's own, with
// its text; on the others an error with no text (they print nothing).
status agreed_failure(const slab& s, status on_rank0) {
    int failed = on_rank0 ? 1 : 0;
    MPI_Bcast(&failed, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (!failed) return {};
    if (s.rank == 0) return on_rank0;
    return error{};
}

// The file itself, opened on rank 0 with its header; the processes agree
// on whether that worked.
result<std::unique_ptr<output_writer>> open_on_rank0(slab& s, const settings& st,
                                                     const generated& g, temp_watch& guard,
                                                     progress_sink& console) {
    std::unique_ptr<output_writer> w;
    status failure;
    if (s.rank == 0) {
        result<std::unique_ptr<output_writer>> opened =
            output_writer::open(st, g.seed, console, &guard);
        if (opened)
            w = std::move(*opened);
        else
            failure = opened.take_error();
    }
    if (status agreed = agreed_failure(s, std::move(failure))) return std::move(*agreed);
    return w;
}

// The heightfield file.
status save_distributed(slab& s, const settings& st, const generated& g, progress_sink& console,
                        temp_watch& guard) {
    const format_info& format = format_of(st.format);
    const slab_lines map = lines_of(s, st, g);
    console.now("saving...");
    result<std::unique_ptr<output_writer>> opened = open_on_rank0(s, st, g, guard, console);
    if (!opened) return opened.take_error();
    std::unique_ptr<output_writer> w = std::move(*opened);

    // Offsets need a file to seek in and a format written sample by sample.
    std::string path;
    unsigned long long header_bytes = 0;
    int at_offsets = 0;
    if (s.rank == 0 && format.encode_sample != nullptr && !w->file().temp_path().empty()) {
        at_offsets = 1;
        path = w->file().temp_path();
        header_bytes = w->file().size();
    }
    MPI_Bcast(&at_offsets, 1, MPI_INT, 0, MPI_COMM_WORLD);

    // Rank 0's lines: every line when it writes them all, else its own.
    std::uint64_t own_lines = 0;
    if (at_offsets) {
        for (const line_range& r : output_lines(s.y0, s.ny, s.n, map.shift_y(), map.side()))
            own_lines += static_cast<std::uint64_t>(r.end - r.first);
    } else {
        own_lines = static_cast<std::uint64_t>(map.side());
    }
    const stage_progress stage(console, progress_stage::save, own_lines);
    status failure;
    if (at_offsets) {
        unsigned long long path_bytes = path.size();
        MPI_Bcast(&path_bytes, 1, MPI_UNSIGNED_LONG_LONG, 0, MPI_COMM_WORLD);
        path.resize(path_bytes);
        MPI_Bcast(path.data(), static_cast<int>(path_bytes), MPI_CHAR, 0, MPI_COMM_WORLD);
        MPI_Bcast(&header_bytes, 1, MPI_UNSIGNED_LONG_LONG, 0, MPI_COMM_WORLD);
        const bool ok = write_lines_at_offsets(s, map, path, header_bytes, format, stage.meter());
        if (s.rank == 0) {
            if (!ok) {
                w->file().discard();
                failure = write_error(0);
            } else if (!w->file().commit()) {
                failure = write_error(w->file().error());
            }
        }
    } else {
        const bool ok = write_lines_in_order(s, w.get(), map, stage.meter());
        if (s.rank == 0) {
            status st_close;
            if (!ok || w->file().failed())
                st_close = w->fail();
            else
                st_close = w->close();
            failure = std::move(st_close);
        }
    }
    if (status agreed = agreed_failure(s, std::move(failure))) return agreed;
    console.now("file written\n");
    return {};
}

// The pictures are made on rank 0 from lines that come in the order their
// streams take them; each process sends the lines it holds in that order,
// one message a line, so rank 0 receives them as it needs them. Both
// pictures take the same order and are fed in the same pass.
status save_pictures_distributed(slab& s, const settings& st, const generated& g,
                                 progress_sink& console, temp_watch& guard) {
    const std::vector<requested_picture> pictures = requested_pictures(st);
    if (pictures.empty()) return {};
    const slab_lines map = lines_of(s, st, g);
    const std::vector<std::int64_t> order =
        stream_order(picture_settings_of(st, pictures.front().kind));
    std::vector<picture_plan> plans;
    std::vector<std::unique_ptr<picture_stream>> streams;
    console.now(picture_progress(pictures.front().kind));
    if (s.rank == 0) {
        for (const requested_picture& p : pictures)
            plans.emplace_back(picture_settings_of(st, p.kind));
        for (std::size_t k = 0; k < pictures.size(); ++k)
            streams.push_back(std::make_unique<picture_stream>(plans[k], pictures[k].name, &guard));
    }
    std::vector<float> row(static_cast<std::size_t>(map.side()));
    constexpr int line_tag = 1;
    for (const std::int64_t i : order) {
        const int owner = s.owner_of_y(map.mesh_line(i));
        if (s.rank == 0) {
            if (owner == 0)
                map.get(i, row.data());
            else
                MPI_Recv(row.data(), static_cast<int>(map.side()), MPI_FLOAT, owner, line_tag,
                         MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            for (const auto& stream : streams) stream->take(i, row.data());
        } else if (s.rank == owner) {
            map.get(i, row.data());
            MPI_Send(row.data(), static_cast<int>(map.side()), MPI_FLOAT, 0, line_tag,
                     MPI_COMM_WORLD);
        }
    }
    status failure;
    if (s.rank == 0) {
        for (std::size_t k = 0; k < pictures.size(); ++k) {
            if (k > 0) console.now(picture_progress(pictures[k].kind));
            const picture_outcome outcome = streams[k]->finish();
            if (!outcome.ok()) {
                console.now("\n");
                failure = picture_error(pictures[k].kind, outcome);
                break;
            }
            console.now("file written\n");
        }
    }
    streams.clear();  // a picture not finished is discarded
    return agreed_failure(s, std::move(failure));
}

}  // namespace

status write_outputs_distributed(slab& s, const settings& st, const generated& g,
                                 progress_sink& progress, temp_watch& watch) {
    if (status saved = save_distributed(s, st, g, progress, watch)) return saved;
    return save_pictures_distributed(s, st, g, progress, watch);
}

}  // namespace hevrit
