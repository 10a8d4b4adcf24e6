// Writing the mask files: every file's lines made together, block by block
// of field lines on the pool, and written in block order by one task of the
// same job while the next round of blocks is made; PNG image data deflated
// per block (picture_png.h), exact values through the TIFF writer.
#include "output/mask_save.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/formatted.h"
#include "output/picture_png.h"
#include "output/row_writer.h"
#include "output/tif_writer.h"

namespace hevrit {

namespace {

// Field lines per block: a block of every file at 8192 stays near a
// megabyte.
constexpr std::int64_t mask_lines_per_block = 16;

// The bytes of one sample in the file's picture.
std::size_t sample_bytes(const mask_file& f) {
    if (f.layer == mask_layer::splat) return 4;
    return eight_bit_layer(f.layer) ? 1 : 2;
}

// PNG's colour type and bit depth for the file's picture.
png_pixels pixels_of(const mask_file& f) {
    if (f.layer == mask_layer::splat) return png_pixels::rgba8;
    return eight_bit_layer(f.layer) ? png_pixels::grey8 : png_pixels::grey16;
}

// Appends line (bpp bytes a sample) with PNG's Sub filter: each byte less
// the byte of the sample before it, so a block needs nothing from the block
// above it.
void append_sub_filtered(const unsigned char* line, std::size_t bytes, std::size_t bpp,
                         std::vector<unsigned char>& out) {
    const std::size_t at = out.size();
    out.resize(at + 1 + bytes);
    unsigned char* to = out.data() + at;
    to[0] = 1;
    for (std::size_t k = 0; k < bytes && k < bpp; ++k) to[1 + k] = line[k];
    for (std::size_t k = bpp; k < bytes; ++k)
        to[1 + k] = static_cast<unsigned char>(line[k] - line[k - bpp]);
}

// What a block leaves for each file.
struct file_block {
    deflated_block png;         // the picture's deflated lines
    std::vector<float> values;  // or the exact values, line after line
};

// Room one worker keeps from block to block.
struct mask_scratch {
    std::vector<sample_terms> terms;
    std::vector<unsigned char> line;
    std::vector<std::vector<unsigned char>> filtered;  // one per file
    block_deflater deflater;
};

// One file being written.
struct open_mask {
    requested_mask request;
    std::unique_ptr<output_file> file;
    std::unique_ptr<rgb_png_stream> png;
    std::unique_ptr<row_writer> tif;
    bool failed = false;  // the library or the compressor failed
};

class block_maker {
   public:
    block_maker(const mask_settings& m, const height_view& h, const flow_field* flow,
                const std::vector<open_mask>& files)
        : m_(m), h_(h), flow_(flow), files_(files) {}

    std::size_t blocks() const {
        return block_count(static_cast<std::size_t>(m_.side),
                           static_cast<std::size_t>(mask_lines_per_block));
    }

    // Makes block b of every file into out (one slot per file).
    void make(std::size_t b, std::vector<file_block>& out, mask_scratch& room) const {
        const std::int64_t first = static_cast<std::int64_t>(b) * mask_lines_per_block;
        const std::int64_t end = std::min(m_.side, first + mask_lines_per_block);
        const auto side = static_cast<std::size_t>(m_.side);
        const auto un = static_cast<std::size_t>(m_.n);
        room.filtered.resize(files_.size());
        for (std::size_t f = 0; f < files_.size(); ++f) {
            out[f].values.clear();
            room.filtered[f].clear();
        }
        for (std::int64_t i = first; i < end; ++i) {
            line_terms(h_, flow_, m_, i % m_.n, room.terms);
            for (std::size_t f = 0; f < files_.size(); ++f) {
                const mask_file& file = files_[f].request.file;
                if (file.exact) {
                    for (std::size_t j = 0; j < side; ++j)
                        out[f].values.push_back(
                            static_cast<float>(layer_value(file.layer, room.terms[j % un], m_)));
                    continue;
                }
                const std::size_t bpp = sample_bytes(file);
                room.line.resize(side * bpp);
                unsigned char* at = room.line.data();
                if (file.layer == mask_layer::splat) {
                    for (std::size_t j = 0; j < un; ++j) {
                        const std::array<std::uint8_t, 4> w =
                            splat_weights(room.terms[j], m_, flow_ != nullptr);
                        std::memcpy(at + 4 * j, w.data(), 4);
                    }
                } else {
                    for (std::size_t j = 0; j < un; ++j) {
                        const std::uint32_t c = layer_code(file.layer, room.terms[j], m_);
                        if (bpp == 1) {
                            at[j] = static_cast<unsigned char>(c);
                        } else {
                            at[2 * j] = static_cast<unsigned char>(c >> 8);
                            at[2 * j + 1] = static_cast<unsigned char>(c & 255);
                        }
                    }
                }
                // The shared edge repeats position 0.
                if (side > un) std::memcpy(at + un * bpp, at, bpp);
                append_sub_filtered(at, side * bpp, bpp, room.filtered[f]);
            }
        }
        const bool last = b + 1 == blocks();
        for (std::size_t f = 0; f < files_.size(); ++f)
            if (!files_[f].request.file.exact)
                deflate_block(room.filtered[f], last, deflate_kind::noisy, room.deflater,
                              out[f].png);
    }

   private:
    const mask_settings& m_;
    const height_view& h_;
    const flow_field* flow_;
    const std::vector<open_mask>& files_;
};

const char* mask_what(const mask_file& f) {
    return f.exact ? "values" : "mask";
}

error mask_error(const made_mask& m) {
    const char* step = m.opening ? "open" : "write";
    const std::string what =
        formatted("%s %s", mask_layer_name(m.request.file.layer), mask_what(m.request.file));
    if (m.error > 0)
        return error(stream::err, formatted("Couldn't %s %s file: %s\n", step, what.c_str(),
                                            std::strerror(m.error)));
    return error(stream::err, formatted("Couldn't %s %s file\n", step, what.c_str()));
}

}  // namespace

std::vector<mask_file> default_mask_files() {
    return {{mask_layer::flow, false},    {mask_layer::flow, true},
            {mask_layer::rivers, false},  {mask_layer::lakes, false},
            {mask_layer::slope, false},   {mask_layer::curvature, false},
            {mask_layer::wetness, false}, {mask_layer::splat, false}};
}

std::vector<requested_mask> requested_masks(const settings& s) {
    std::vector<requested_mask> out;
    if (!s.mask_prefix) return out;
    const std::vector<mask_file> files = s.mask_files.empty() ? default_mask_files() : s.mask_files;
    for (const mask_file& f : files)
        out.push_back({f, *s.mask_prefix + mask_layer_name(f.layer) + (f.exact ? ".tif" : ".png")});
    return out;
}

bool masks_need_flow(const settings& s) {
    for (const requested_mask& r : requested_masks(s))
        if (needs_flow(r.file.layer)) return true;
    return false;
}

std::vector<made_mask> make_masks(const settings& s, const height_view& h, const flow_field* flow,
                                  worker_pool& pool, progress_sink& progress, temp_watch* watch) {
    const mask_settings m = mask_settings_of(s);
    std::vector<made_mask> made;
    std::vector<open_mask> files;
    const auto side = static_cast<unsigned>(m.side);
    // A failure leaves no file: every one made so far is discarded.
    auto fail = [&](const requested_mask& r, int err, bool opening) {
        for (open_mask& o : files) {
            o.tif.reset();
            if (o.file) o.file->discard();
        }
        made.clear();
        made.push_back({r, nullptr, err != 0 ? err : -1, opening});
        return std::move(made);
    };
    for (const requested_mask& r : requested_masks(s)) {
        open_mask o{r, output_file::open(r.name, watch), nullptr, nullptr};
        if (!o.file) return fail(r, errno, true);
        if (r.file.exact) {
            o.tif = open_tif_output(*o.file, side, r.name, progress);
            if (!o.tif) {
                const int err = o.file->error();
                o.file->discard();
                return fail(r, err, false);
            }
        } else {
            o.png = std::make_unique<rgb_png_stream>(*o.file, side, side, pixels_of(r.file));
        }
        files.push_back(std::move(o));
    }
    if (files.empty()) return made;

    const block_maker maker(m, h, flow, files);
    const std::size_t blocks = maker.blocks();
    const std::size_t per_round =
        std::clamp<std::size_t>(static_cast<std::size_t>(pool.size()), 1, blocks);
    std::vector<std::vector<file_block>> sets[2];
    for (auto& set : sets) set.assign(per_round, std::vector<file_block>(files.size()));
    std::vector<mask_scratch> scratch(static_cast<std::size_t>(pool.size()));
    const auto un = static_cast<std::size_t>(m.side);

    // Writes the first count blocks of set to every file, in order.
    auto write_set = [&](const std::vector<std::vector<file_block>>& set, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k)
            for (std::size_t f = 0; f < files.size(); ++f) {
                open_mask& o = files[f];
                if (o.failed || o.file->failed()) continue;
                const file_block& fb = set[k][f];
                if (o.tif) {
                    for (std::size_t at = 0; at < fb.values.size() && !o.failed; at += un)
                        o.failed =
                            !o.tif->write_row(std::span<const float>(fb.values.data() + at, un));
                } else if (!fb.png.ok) {
                    o.failed = true;
                } else {
                    o.png->add(fb.png);
                }
            }
    };
    const std::size_t rounds = block_count(blocks, per_round);
    std::size_t waiting = 0;  // blocks of the previous round, still to write
    for (std::size_t r = 0; r < rounds; ++r) {
        std::vector<std::vector<file_block>>& making = sets[r % 2];
        const std::vector<std::vector<file_block>>& writing = sets[(r + 1) % 2];
        const std::size_t first = r * per_round;
        const std::size_t count = std::min(per_round, blocks - first);
        const std::size_t extra = waiting > 0 ? 1 : 0;
        pool.for_each_block_on_workers(count + extra, [&](std::size_t job, std::size_t worker) {
            if (job < extra) {
                write_set(writing, waiting);
                return;
            }
            const std::size_t k = job - extra;
            maker.make(first + k, making[k], scratch[worker]);
        });
        waiting = count;
    }
    write_set(sets[(rounds + 1) % 2], waiting);

    for (open_mask& o : files) {
        if (!o.failed && o.tif) o.failed = !o.tif->close();
        if (!o.failed && o.png) o.png->finish();
        if (o.failed || o.file->failed()) {
            const int err = o.file->failed() ? o.file->error() : (o.png ? ENOMEM : -1);
            return fail(o.request, err, false);
        }
    }
    for (open_mask& o : files) made.push_back({o.request, std::move(o.file), 0, false});
    return made;
}

status commit_masks(std::vector<made_mask>& made, progress_sink& progress) {
    for (std::size_t k = 0; k < made.size(); ++k) {
        made_mask& m = made[k];
        progress.now(formatted("%s %s...", mask_layer_name(m.request.file.layer),
                               mask_what(m.request.file)));
        if (m.error == 0 && !m.file->commit())
            m.error = m.file->error() != 0 ? m.file->error() : -1;
        if (m.error != 0) {
            progress.now("\n");
            for (std::size_t rest = k + 1; rest < made.size(); ++rest)
                if (made[rest].file) made[rest].file->discard();
            return mask_error(m);
        }
        progress.now("file written\n");
    }
    return {};
}

status save_masks(complex_mesh& mesh, const settings& s, const generated& g, worker_pool& pool,
                  progress_sink& progress, temp_watch* watch) {
    if (requested_masks(s).empty()) return {};
    // The written field, line i and position j at the imaginary part of
    // sample i * N + j: line i, position j shows the mesh sample at
    // x = (j + shift_x) mod N, y = (i + shift_y) mod N.
    const int n = s.mesh_size;
    const auto un = static_cast<std::size_t>(n);
    const std::int64_t n64 = n;
    float* const spare = mesh.samples() + 1;
    pool.for_each_block(block_count(un, 32), [&](std::size_t b) {
        const std::size_t first = b * 32;
        const std::size_t end = std::min(un, first + 32);
        for (std::size_t j = 0; j < un; ++j) {
            const auto x = static_cast<std::size_t>(
                ((static_cast<std::int64_t>(j) + g.shift_x) % n64 + n64) % n64);
            for (std::size_t i = first; i < end; ++i) {
                const auto y = static_cast<std::size_t>(
                    ((static_cast<std::int64_t>(i) + g.shift_y) % n64 + n64) % n64);
                spare[2 * (i * un + j)] = mesh.re(x * un + y);
            }
        }
    });
    const height_view h{spare, 2, n};
    flow_field flow;
    if (masks_need_flow(s)) flow = compute_flow(h, s.wrap, pool);
    std::vector<made_mask> made =
        make_masks(s, h, masks_need_flow(s) ? &flow : nullptr, pool, progress, watch);
    return commit_masks(made, progress);
}

}  // namespace hevrit
