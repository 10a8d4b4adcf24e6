// The mask files of a distributed run. A mask file is made of blocks of 16
// lines, each standing alone (PNG lines deflated on their own, or exact
// values), so a block can be made anywhere and the file is the same: here
// each block is made by the process holding its first line. A block reads
// the lines next to its own (the differences across lines, one-sided at a
// -wrapoff border) and its last lines may lie on the next process, so the
// processes first swap the few lines next to their own that their blocks
// read; the layers made from the drainage take it from the distributed
// drainage of the whole field (mask_flow.h), which holds the lines of the
// blocks each process makes. The others then make all their blocks and
// send them to rank 0,
// which runs hevrit's own output stage over the mask files, making its own
// blocks and taking the others' as they come.
#include "distributed/masks.h"

#include <mpi.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/formatted.h"
#include "core/pool.h"
#include "distributed/mask_flow.h"
#include "distributed/outputs.h"
#include "distributed/slab_lines.h"
#include "output/mask_save.h"
#include "output/outputs.h"

namespace hevrit {

namespace {

constexpr int halo_tag = 5;
constexpr int block_tag = 16;  // + the file's place among the mask files

// Which process makes which block, and the lines each one reads.
class mask_plan {
   public:
    mask_plan(const slab& s, const slab_lines& map, const settings& st)
        : s_(s), map_(map), m_(mask_settings_of(st)), blocks_(mask_block_count(m_)) {}

    std::size_t blocks() const { return blocks_; }

    // The rank making block b: the one holding its first line.
    int maker(std::size_t b) const {
        return s_.owner_of_y(map_.mesh_line(static_cast<std::int64_t>(b) * mask_lines_per_block));
    }

    // The mesh lines the blocks of rank r read that r does not hold, in
    // ascending order.
    std::vector<std::int64_t> borrowed(int r) const {
        std::vector<std::int64_t> file_lines;
        for (std::size_t b = 0; b < blocks_; ++b)
            if (maker(b) == r) mask_block_reads(m_, b, file_lines);
        std::vector<std::int64_t> out;
        const auto ur = static_cast<std::size_t>(r);
        for (const std::int64_t i : file_lines) {
            const std::int64_t y = map_.mesh_line(i);
            if (y < s_.y_first[ur] || y >= s_.y_first[ur] + s_.y_count[ur]) out.push_back(y);
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

   private:
    const slab& s_;
    const slab_lines& map_;
    mask_settings m_;
    std::size_t blocks_;
};

// Mesh line y -> its n heights in mesh order.
using borrowed_lines = std::map<std::int64_t, std::vector<float>>;

// Every process sends the lines it holds that the others' blocks read, and
// receives those its own blocks read: of data, laid out as the slab's lines
// (the field itself, or what the erosion stage changed).
borrowed_lines swap_lines(slab& s, const mask_plan& plan, const float* data) {
    const auto n = static_cast<std::size_t>(s.n);
    std::vector<std::vector<float>> out(static_cast<std::size_t>(s.ranks));
    std::vector<std::vector<std::int64_t>> in_lines(static_cast<std::size_t>(s.ranks));
    std::vector<std::vector<float>> in(static_cast<std::size_t>(s.ranks));
    std::vector<MPI_Request> requests;
    for (int r = 0; r < s.ranks; ++r) {
        if (r == s.rank) continue;
        const auto ur = static_cast<std::size_t>(r);
        for (const std::int64_t y : plan.borrowed(r))
            if (s.holds_y(y))
                for (std::size_t x = 0; x < n; ++x)
                    out[ur].push_back(data[static_cast<std::size_t>(y - s.y0) * n + x]);
        if (!out[ur].empty()) {
            requests.emplace_back();
            MPI_Isend(out[ur].data(), static_cast<int>(out[ur].size()), MPI_FLOAT, r, halo_tag,
                      MPI_COMM_WORLD, &requests.back());
        }
    }
    for (const std::int64_t y : plan.borrowed(s.rank))
        in_lines[static_cast<std::size_t>(s.owner_of_y(y))].push_back(y);
    for (int r = 0; r < s.ranks; ++r) {
        const auto ur = static_cast<std::size_t>(r);
        if (in_lines[ur].empty()) continue;
        in[ur].resize(in_lines[ur].size() * n);
        requests.emplace_back();
        MPI_Irecv(in[ur].data(), static_cast<int>(in[ur].size()), MPI_FLOAT, r, halo_tag,
                  MPI_COMM_WORLD, &requests.back());
    }
    MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
    borrowed_lines lines;
    for (std::size_t r = 0; r < in.size(); ++r)
        for (std::size_t k = 0; k < in_lines[r].size(); ++k)
            lines[in_lines[r][k]].assign(in[r].begin() + static_cast<std::ptrdiff_t>(k * n),
                                         in[r].begin() + static_cast<std::ptrdiff_t>((k + 1) * n));
    return lines;
}

// Values in the slab's layout (own line y at data + (y - y0) N: the field,
// or what the erosion stage changed) by file lines as the field's are
// shown: from data where this process holds the line, from the lines
// borrowed for it otherwise.
class lines_with_borrowed final : public line_source {
   public:
    lines_with_borrowed(const slab& s, const slab_lines& held, const float* data,
                        const borrowed_lines& borrowed, std::int64_t shift_x)
        : line_source(held.period(), held.side()),
          s_(s),
          held_(held),
          data_(data),
          borrowed_(borrowed),
          shift_x_(shift_x) {}

    void get_window(std::span<const std::int64_t> lines, std::int64_t first, std::int64_t count,
                    float* out, std::size_t stride) const override {
        const std::int64_t n = period();
        // Position p shows x = (p mod N + shift_x) mod N, as in the slab's
        // lines.
        const std::int64_t start = ((first % n + shift_x_) % n + n) % n;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const std::int64_t y = held_.mesh_line(lines[k]);
            const float* line = s_.holds_y(y) ? data_ + static_cast<std::size_t>(y - s_.y0) *
                                                            static_cast<std::size_t>(n)
                                              : borrowed_.at(y).data();
            copy_wrapped(line, n, start, count, out + k * stride);
        }
    }

   private:
    const slab& s_;
    const slab_lines& held_;
    const float* data_;
    const borrowed_lines& borrowed_;
    std::int64_t shift_x_;
};

// A block as bytes: ok, the checksums, the sizes, the deflated bytes and
// the exact values.
std::vector<unsigned char> pack(const mask_block& b, bool made) {
    const unsigned char ok = made ? 1 : 0;
    const std::uint64_t bytes = b.png.bytes.size();
    const std::uint64_t values = b.values.size();
    const std::size_t head = 1 + sizeof b.png.crc + sizeof b.png.adler + sizeof b.png.raw_size +
                             sizeof bytes + sizeof values;
    std::vector<unsigned char> out(head + bytes + values * sizeof(float));
    std::size_t at = 0;
    auto put = [&out, &at](const void* p, std::size_t count) {
        if (count != 0) std::memcpy(out.data() + at, p, count);
        at += count;
    };
    put(&ok, 1);
    put(&b.png.crc, sizeof b.png.crc);
    put(&b.png.adler, sizeof b.png.adler);
    put(&b.png.raw_size, sizeof b.png.raw_size);
    put(&bytes, sizeof bytes);
    put(&values, sizeof values);
    put(b.png.bytes.data(), b.png.bytes.size());
    put(b.values.data(), b.values.size() * sizeof(float));
    return out;
}

// Returns whether the block was made.
bool unpack(const std::vector<unsigned char>& in, mask_block& b) {
    std::size_t at = 0;
    auto get = [&in, &at](void* p, std::size_t bytes) {
        if (bytes != 0) std::memcpy(p, in.data() + at, bytes);
        at += bytes;
    };
    unsigned char ok = 0;
    std::uint64_t bytes = 0;
    std::uint64_t values = 0;
    get(&ok, 1);
    get(&b.png.crc, sizeof b.png.crc);
    get(&b.png.adler, sizeof b.png.adler);
    get(&b.png.raw_size, sizeof b.png.raw_size);
    get(&bytes, sizeof bytes);
    get(&values, sizeof values);
    b.png.ok = ok != 0;
    b.png.bytes.resize(bytes);
    get(b.png.bytes.data(), bytes);
    b.values.resize(values);
    get(b.values.data(), values * sizeof(float));
    return b.png.ok;
}

// Rank 0's view of the blocks the others make: received when the output
// stage asks for them; what it did not ask for (a file that failed) is
// received and dropped at the end, so that no process waits on its sends.
class received_blocks final : public remote_mask_blocks {
   public:
    received_blocks(const mask_plan& plan, std::size_t files)
        : plan_(plan), taken_(files, std::vector<bool>(plan.blocks(), false)) {}

    bool made_here(std::size_t, std::size_t b) const override { return plan_.maker(b) == 0; }

    bool take(std::size_t f, std::size_t b, mask_block& out) override {
        taken_[f][b] = true;
        return unpack(receive(f, b), out);
    }

    void drain() {
        for (std::size_t f = 0; f < taken_.size(); ++f)
            for (std::size_t b = 0; b < plan_.blocks(); ++b)
                if (!made_here(f, b) && !taken_[f][b]) (void)receive(f, b);
    }

   private:
    std::vector<unsigned char> receive(std::size_t f, std::size_t b) const {
        const int from = plan_.maker(b);
        const int tag = block_tag + static_cast<int>(f);
        MPI_Status st;
        MPI_Probe(from, tag, MPI_COMM_WORLD, &st);
        int bytes = 0;
        MPI_Get_count(&st, MPI_BYTE, &bytes);
        std::vector<unsigned char> in(static_cast<std::size_t>(bytes));
        MPI_Recv(in.data(), bytes, MPI_BYTE, from, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        return in;
    }

    const mask_plan& plan_;
    std::vector<std::vector<bool>> taken_;
};

}  // namespace

status save_masks_distributed(slab& s, const settings& st, const generated& g,
                              progress_sink& progress, temp_watch& watch) {
    const std::vector<requested_mask> masks = requested_masks(st);
    if (masks.empty()) return {};
    const slab_lines held = lines_of(s, st, g);
    const mask_plan plan(s, held, st);
    const borrowed_lines borrowed = swap_lines(s, plan, s.data);
    const lines_with_borrowed lines(s, held, s.data, borrowed, g.shift_x);
    // The deposition layer's values, borrowed as the field's lines are.
    borrowed_lines borrowed_change;
    std::optional<lines_with_borrowed> change;
    if (!g.erosion_change.empty()) {
        borrowed_change = swap_lines(s, plan, g.erosion_change.data());
        change.emplace(s, held, g.erosion_change.data(), borrowed_change, g.shift_x);
    }
    const line_source* changed = change ? &*change : nullptr;
    std::optional<flow_field> flow;
    if (masks_need_flow(st)) flow = flow_of_lines(s, held, st);
    const flow_field* drained = flow ? &*flow : nullptr;

    status failure;
    if (s.rank == 0) {
        received_blocks remote(plan, masks.size());
        worker_pool one(1);  // the blocks come in by message, one at a time
        failure = write_planned_outputs(mask_outputs(st, &remote, changed, drained), lines, one,
                                        progress, &watch);
        remote.drain();
    } else {
        // Every block is made and on its way before rank 0 needs the first,
        // so the processes make theirs at the same time.
        std::vector<std::vector<unsigned char>> sent;
        std::vector<MPI_Request> requests;
        for (std::size_t f = 0; f < masks.size(); ++f) {
            mask_block_maker maker(st, masks[f].file);
            for (std::size_t b = 0; b < plan.blocks(); ++b) {
                if (plan.maker(b) != s.rank) continue;
                mask_block block;
                const bool made = maker.make(lines, drained, b, block, changed);
                sent.push_back(pack(block, made));
            }
        }
        // Sent once all are made: the buffers no longer move.
        std::size_t k = 0;
        for (std::size_t f = 0; f < masks.size(); ++f)
            for (std::size_t b = 0; b < plan.blocks(); ++b) {
                if (plan.maker(b) != s.rank) continue;
                requests.emplace_back();
                MPI_Isend(sent[k].data(), static_cast<int>(sent[k].size()), MPI_BYTE, 0,
                          block_tag + static_cast<int>(f), MPI_COMM_WORLD, &requests.back());
                ++k;
            }
        MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
    }
    return agreed_failure(s, std::move(failure));
}

}  // namespace hevrit
