// Reading the -from file of a distributed run. A TIFF on a regular file is
// opened by every process, each reading its own lines straight into its
// slab (strips and tiles can be read from any line). Any other file rank 0
// opens and reads in file order, a block of about a MiB of lines at a
// time, and sends each block's lines to the process that holds them (its
// own it keeps), while the next block is read; the others receive their
// lines in order. A refusal on the way (a damaged file, a value that is not a
// number) stops the sending: rank 0 tells every process still waiting, and
// all of them then agree on the one outcome. The formats are decoded as
// hevrit decodes them (input/field_reader.h), so the samples are its
// samples, whatever the number of processes.
#include "distributed/start_lines.h"

#include <mpi.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "input/field_reader.h"
#include "input/nodata.h"
#include "input/start_file.h"

namespace hevrit {

namespace {

constexpr int lines_tag = 2;  // a message of whole lines, in order
constexpr int stop_tag = 3;   // the file was refused: no more lines come

// Rank 0's error on every process: its message, kind and status. Until the
// processes leave their lockstep only rank 0's text is seen, so each may
// hold it.
status agreed(status on_rank0) {
    int failed = on_rank0 ? 1 : 0;
    MPI_Bcast(&failed, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (!failed) return {};
    std::string text = on_rank0 ? on_rank0->text() : std::string();
    int kind = on_rank0 ? static_cast<int>(on_rank0->kind) : 0;
    unsigned long long bytes = text.size();
    MPI_Bcast(&kind, 1, MPI_INT, 0, MPI_COMM_WORLD);
    MPI_Bcast(&bytes, 1, MPI_UNSIGNED_LONG_LONG, 0, MPI_COMM_WORLD);
    text.resize(bytes);
    MPI_Bcast(text.data(), static_cast<int>(bytes), MPI_CHAR, 0, MPI_COMM_WORLD);
    return error(stream::out, std::move(text), static_cast<error_kind>(kind));
}

status refusal_error(const read_field_result& r) {
    return error(stream::out, r.message,
                 r.out_of_memory ? error_kind::out_of_memory : error_kind::bad_input);
}

// A georeference as bytes, to be sent from rank 0 to the others.
class packer {
   public:
    template <class T>
    void put(const T& v) {
        const auto* p = reinterpret_cast<const char*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof v);
    }
    template <class T>
    void put_all(const std::vector<T>& v) {
        put(static_cast<std::uint64_t>(v.size()));
        for (const T& x : v) put(x);
    }
    void put_text(const std::string& s) {
        put(static_cast<std::uint64_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    std::vector<char> bytes;
};

class unpacker {
   public:
    explicit unpacker(const std::vector<char>& b) : bytes_(b) {}
    template <class T>
    void get(T& v) {
        std::memcpy(&v, bytes_.data() + at_, sizeof v);
        at_ += sizeof v;
    }
    template <class T>
    void get_all(std::vector<T>& v) {
        std::uint64_t count = 0;
        get(count);
        v.resize(count);
        for (T& x : v) get(x);
    }
    void get_text(std::string& s) {
        std::uint64_t count = 0;
        get(count);
        s.assign(bytes_.data() + at_, count);
        at_ += count;
    }

   private:
    const std::vector<char>& bytes_;
    std::size_t at_ = 0;
};

// Gives every process rank 0's georeference of the run.
void share_geo(std::optional<georeference>& geo) {
    packer p;
    if (run_rank() == 0) {
        p.put(static_cast<int>(geo.has_value()));
        if (geo) {
            p.put(geo->epsg);
            p.put(geo->west);
            p.put(geo->north);
            p.put(geo->pixel_size);
            p.put(static_cast<int>(geo->pixel_is_point));
            p.put_text(geo->nodata);
            p.put_all(geo->pixel_scale);
            p.put_all(geo->tiepoints);
            p.put_all(geo->transformation);
            p.put_all(geo->key_directory);
            p.put_all(geo->double_params);
            p.put_text(geo->ascii_params);
        }
    }
    unsigned long long size = p.bytes.size();
    MPI_Bcast(&size, 1, MPI_UNSIGNED_LONG_LONG, 0, MPI_COMM_WORLD);
    p.bytes.resize(size);
    MPI_Bcast(p.bytes.data(), static_cast<int>(size), MPI_CHAR, 0, MPI_COMM_WORLD);
    if (run_rank() == 0) return;
    unpacker u(p.bytes);
    int has = 0;
    u.get(has);
    geo.reset();
    if (!has) return;
    georeference g;
    int point = 0;
    u.get(g.epsg);
    u.get(g.west);
    u.get(g.north);
    u.get(g.pixel_size);
    u.get(point);
    g.pixel_is_point = point != 0;
    u.get_text(g.nodata);
    u.get_all(g.pixel_scale);
    u.get_all(g.tiepoints);
    u.get_all(g.transformation);
    u.get_all(g.key_directory);
    u.get_all(g.double_params);
    u.get_text(g.ascii_params);
    geo = std::move(g);
}

// Puts count lines of n values, from line y on, into the field lines of s.
void store_lines(slab& s, std::int64_t y, std::int64_t count, const float* lines) {
    const std::int64_t n = s.n;
    for (std::int64_t t = 0; t < count; ++t) {
        const float* from = lines + t * n;
        for (std::int64_t x = 0; x < n; ++x) s.field_at(x, y + t)[0] = from[x];
    }
}

// Lines per block: about a MiB, whole rows of the file's tiles where they
// fit in that (larger rows go through the reader's own row buffer).
std::int64_t block_of(std::int64_t n, std::size_t file_block) {
    const auto tiles = static_cast<std::int64_t>(file_block);
    const std::int64_t per = std::max<std::int64_t>(1, (std::int64_t{1} << 18) / n);
    return tiles <= per ? per / tiles * tiles : per;
}

// What rank 0 found of the cells the file's no-data value marks: how many,
// and the lowest height of the others, which those cells take (in file
// order, as hevrit takes it, so a -0 and a 0 pick the same).
struct marked_cells {
    std::int64_t count = 0;
    bool any_value = false;
    float lowest = 0.0f;
};

// The marks of count lines into found, in file order.
void note_marks(const std::optional<nodata_marker>& marker, const float* lines, std::size_t count,
                marked_cells& found) {
    if (!marker) return;
    for (std::size_t k = 0; k < count; ++k) {
        const float v = lines[k];
        if (marker->marks(v)) {
            ++found.count;
        } else if (!found.any_value || v < found.lowest) {
            found.lowest = v;
            found.any_value = true;
        }
    }
}

// Rank 0: reads every line and sends the others theirs. Returns the
// refusal, if any, after telling every process still waiting.
status send_lines(slab& s, field_reader& reader, marked_cells& found) {
    const std::int64_t n = s.n;
    const std::int64_t block = block_of(n, reader.block_lines());
    const auto block_values = static_cast<std::size_t>(block * n);
    std::vector<float> buffers[2];
    std::vector<MPI_Request> pending[2];
    for (std::vector<float>& b : buffers) b.resize(block_values);
    std::vector<std::int64_t> sent(static_cast<std::size_t>(s.ranks), 0);
    status failure;
    int current = 0;
    for (std::int64_t y = 0; y < n; y += block) {
        const std::int64_t count = std::min(block, n - y);
        std::vector<float>& buffer = buffers[current];
        // The sends from this buffer two blocks ago must be done with it.
        MPI_Waitall(static_cast<int>(pending[current].size()), pending[current].data(),
                    MPI_STATUSES_IGNORE);
        pending[current].clear();
        if (!reader.read(static_cast<std::size_t>(count), buffer.data())) {
            failure = refusal_error(reader.failure());
            break;
        }
        note_marks(reader.nodata(), buffer.data(), static_cast<std::size_t>(count * n), found);
        // The block's lines, owner by owner.
        for (std::int64_t t = 0; t < count;) {
            const int owner = s.owner_of_y(y + t);
            const auto uo = static_cast<std::size_t>(owner);
            const std::int64_t run = std::min(count - t, s.y_first[uo] + s.y_count[uo] - (y + t));
            const float* lines = buffer.data() + t * n;
            if (owner == 0) {
                store_lines(s, y + t, run, lines);
            } else {
                MPI_Request r;
                MPI_Isend(lines, static_cast<int>(run * n), MPI_FLOAT, owner, lines_tag,
                          MPI_COMM_WORLD, &r);
                pending[current].push_back(r);
            }
            sent[uo] += run;
            t += run;
        }
        current = 1 - current;
    }
    for (std::vector<MPI_Request>& p : pending)
        MPI_Waitall(static_cast<int>(p.size()), p.data(), MPI_STATUSES_IGNORE);
    if (!failure && !reader.finish()) failure = refusal_error(reader.failure());
    if (!failure && reader.nodata() && !found.any_value)
        failure = refusal_error(reader.refusal(
            "every cell of the TIFF image holds its no-data value " + reader.nodata()->text));
    // Every process whose lines did not all come is still listening; one
    // that has all of them waits for the outcome instead.
    if (failure)
        for (int r = 1; r < s.ranks; ++r)
            if (sent[static_cast<std::size_t>(r)] < s.y_count[static_cast<std::size_t>(r)])
                MPI_Send(nullptr, 0, MPI_FLOAT, r, stop_tag, MPI_COMM_WORLD);
    return failure;
}

// Every process reads its own lines of a file that each opened for itself
// (reads_any_line), straight into its slab. The refusal is the one hevrit
// meets first reading in file order: a strip or tile that cannot be read
// anywhere before a value that is not a number anywhere (the finishing
// check), and of the first kind the first in the file, which lies on the
// lowest rank meeting one, since each reads on from its first line; that
// rank's refusal goes to rank 0, the others return none. found on rank 0:
// the marks of the whole file, the lowest value as file order finds it.
status read_own_lines(slab& s, field_reader& reader, marked_cells& found) {
    const std::int64_t n = s.n;
    const std::int64_t block = block_of(n, reader.block_lines());
    status failure;
    int stage = 0;  // 1: a read refused, 2: the finishing checks
    if (s.ny > 0 && !reader.start_at(static_cast<std::size_t>(s.y0))) {
        failure = refusal_error(reader.failure());
        stage = 1;
    }
    for (std::int64_t done = 0; !failure && done < s.ny; done += block) {
        const std::int64_t count = std::min(block, s.ny - done);
        float* lines = s.field_at(0, s.y0 + done);
        if (!reader.read(static_cast<std::size_t>(count), lines)) {
            failure = refusal_error(reader.failure());
            stage = 1;
            break;
        }
        note_marks(reader.nodata(), lines, static_cast<std::size_t>(count * n), found);
    }
    if (!failure && !reader.finish()) {
        failure = refusal_error(reader.failure());
        stage = 2;
    }
    int first = failure ? stage * s.ranks + s.rank : 3 * s.ranks;
    MPI_Allreduce(MPI_IN_PLACE, &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    const int teller = first % s.ranks;
    status told;
    if (first < 3 * s.ranks && teller != 0) {
        if (s.rank == teller) {
            const std::string text = failure->text();
            const int kind = static_cast<int>(failure->kind);
            MPI_Send(&kind, 1, MPI_INT, 0, lines_tag, MPI_COMM_WORLD);
            MPI_Send(text.data(), static_cast<int>(text.size()), MPI_CHAR, 0, lines_tag,
                     MPI_COMM_WORLD);
        } else if (s.rank == 0) {
            int kind = 0;
            MPI_Recv(&kind, 1, MPI_INT, teller, lines_tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            MPI_Status st;
            MPI_Probe(teller, lines_tag, MPI_COMM_WORLD, &st);
            int bytes = 0;
            MPI_Get_count(&st, MPI_CHAR, &bytes);
            std::string text(static_cast<std::size_t>(bytes), '\0');
            MPI_Recv(text.data(), bytes, MPI_CHAR, teller, lines_tag, MPI_COMM_WORLD,
                     MPI_STATUS_IGNORE);
            told = error(stream::out, std::move(text), static_cast<error_kind>(kind));
        }
    } else if (first < 3 * s.ranks && s.rank == 0) {
        told = std::move(failure);
    }
    // The marks of the processes' lines, put together in file order.
    const marked_cells mine = found;
    std::vector<marked_cells> all(static_cast<std::size_t>(s.ranks));
    MPI_Gather(&mine, sizeof mine, MPI_BYTE, all.data(), sizeof mine, MPI_BYTE, 0, MPI_COMM_WORLD);
    if (s.rank == 0) {
        found = {};
        for (const marked_cells& m : all) {
            found.count += m.count;
            if (m.any_value && (!found.any_value || m.lowest < found.lowest)) {
                found.lowest = m.lowest;
                found.any_value = true;
            }
        }
        if (!told && reader.nodata() && !found.any_value)
            told = refusal_error(reader.refusal(
                "every cell of the TIFF image holds its no-data value " + reader.nodata()->text));
    }
    return told;
}

// The others: receive their lines in order until they have them all or
// rank 0 says no more come.
void receive_lines(slab& s) {
    const std::int64_t n = s.n;
    std::vector<float> buffer;
    for (std::int64_t got = 0; got < s.ny;) {
        MPI_Status st;
        MPI_Probe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &st);
        if (st.MPI_TAG == stop_tag) {
            MPI_Recv(nullptr, 0, MPI_FLOAT, 0, stop_tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            return;
        }
        int values = 0;
        MPI_Get_count(&st, MPI_FLOAT, &values);
        buffer.resize(static_cast<std::size_t>(values));
        MPI_Recv(buffer.data(), values, MPI_FLOAT, 0, lines_tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        const std::int64_t count = values / n;
        store_lines(s, s.y0 + got, count, buffer.data());
        got += count;
    }
}

// Every process marks the held cells rank 0's marker marks (1 in cells,
// which then has one entry a held sample) and gives them the lowest height
// of the rest of the file, as hevrit sets them aside; c.nodata takes the
// marker's text on every process when the file marks any cell.
void set_aside_held(slab& s, const std::optional<nodata_marker>& on_rank0,
                    const marked_cells& found, command_line& c) {
    packer p;
    if (run_rank() == 0) {
        p.put(static_cast<int>(on_rank0 && found.count > 0));
        if (on_rank0 && found.count > 0) {
            p.put(on_rank0->value);
            p.put(static_cast<int>(on_rank0->is_nan));
            p.put(found.lowest);
            p.put_text(on_rank0->text);
        }
    }
    unsigned long long size = p.bytes.size();
    MPI_Bcast(&size, 1, MPI_UNSIGNED_LONG_LONG, 0, MPI_COMM_WORLD);
    p.bytes.resize(size);
    MPI_Bcast(p.bytes.data(), static_cast<int>(size), MPI_CHAR, 0, MPI_COMM_WORLD);
    unpacker u(p.bytes);
    int any = 0;
    u.get(any);
    c.nodata.clear();
    c.nodata_cells.clear();
    if (!any) return;
    nodata_marker marker;
    int is_nan = 0;
    float lowest = 0.0f;
    u.get(marker.value);
    u.get(is_nan);
    marker.is_nan = is_nan != 0;
    u.get(lowest);
    u.get_text(c.nodata);
    c.nodata_cells.assign(s.field_samples(), 0);
    float* const held = s.field_at(0, s.y0);
    for (std::size_t k = 0; k < c.nodata_cells.size(); ++k)
        if (marker.marks(held[k])) {
            c.nodata_cells[k] = 1;
            held[k] = lowest;
        }
}

}  // namespace

result<start_field> read_start_distributed(command_line& c, slab& s) {
    const bool root = run_rank() == 0;
    opened_field opened;
    int side = 0;
    if (root) {
        opened = open_field_reader(*c.from_name, widest_start_field);
        if (opened.reader) side = opened.reader->side();
    }
    if (status st = agreed(root && !opened.reader ? refusal_error(opened.refusal) : status{}))
        return std::move(*st);
    MPI_Bcast(&side, 1, MPI_INT, 0, MPI_COMM_WORLD);

    // The room hevrit takes for the heights: here each process's slab.
    bool plan_failed = false;
    const bool allocated = allocate_slab(s, side, &plan_failed);
    if (status st =
            agreed(root && !allocated ? refusal_error(opened.reader->no_memory()) : status{}))
        return std::move(*st);

    // A file every process can read from any line is read by all of them,
    // each its own lines; otherwise (PNG, PGM, a pipe, a file the others
    // cannot see) rank 0 reads it all and hands the lines out.
    int any_line = root && opened.reader->reads_any_line() ? 1 : 0;
    MPI_Bcast(&any_line, 1, MPI_INT, 0, MPI_COMM_WORLD);
    std::unique_ptr<field_reader> own;
    if (any_line && !root) {
        opened_field mine = open_field_reader(*c.from_name, widest_start_field);
        if (mine.reader && mine.reader->side() == side && mine.reader->reads_any_line())
            own = std::move(mine.reader);
    }
    const bool each_own = any_line && all_true(root || own != nullptr);
    marked_cells found;
    status read;
    if (each_own) {
        read = read_own_lines(s, root ? *opened.reader : *own, found);
    } else {
        own.reset();
        if (root) read = send_lines(s, *opened.reader, found);
        if (!root) receive_lines(s);
    }
    own.reset();
    if (status st = agreed(std::move(read))) {
        s.release();
        return std::move(*st);
    }

    set_aside_held(s, root ? opened.reader->nodata() : std::nullopt, found, c);
    std::optional<georeference> geo = root ? opened.reader->geo() : std::nullopt;
    opened.reader.reset();  // the file is closed before the run goes on
    if (status st = adopt_start_file(c, side, std::move(geo))) {
        s.release();
        return std::move(*st);
    }
    share_geo(c.s.geo);
    return start_field{side, {}};
}

}  // namespace hevrit
