// The mask files as outputs of the output stage: each file's blocks of
// lines made from the lines they read and written in block order, PNG image
// data deflated per block (picture_png.h), exact values through the TIFF
// writer.
#include "output/mask_save.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/formatted.h"
#include "core/pool.h"
#include "output/output_file.h"
#include "output/picture_png.h"
#include "output/row_writer.h"
#include "output/tif_writer.h"

namespace hevrit {

namespace {

// Floats between the starts of two gathered lines beyond the side, so that
// a power-of-two side does not put every line in one cache set.
constexpr std::size_t line_padding = 16;

// The bytes of one sample in the file's picture.
std::size_t sample_bytes(const mask_file& f) {
    if (f.layer == mask_layer::splat) return 4;
    return eight_bit_layer(f.layer) ? 1 : 2;
}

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

// The gathered field lines of one block, found by field line.
class block_lines final : public height_lines {
   public:
    const float* line(std::int64_t i) const override { return at[static_cast<std::size_t>(i)]; }
    std::vector<const float*> at;  // one per field line; set for those gathered
};

}  // namespace

// Room one worker keeps from block to block.
struct mask_scratch {
    std::vector<std::int64_t> wanted;
    std::vector<float> samples;
    block_lines lines;
    std::vector<sample_terms> terms;
    std::vector<float> change;
    std::vector<unsigned char> line;
    std::vector<unsigned char> filtered;
    block_deflater deflater;
};

namespace {

// Makes block b of the blocks of file into out from lines and flow, with
// room.
bool make_block(const mask_settings& m_, const mask_file& file, const line_source& lines,
                const flow_field* flow, const line_source* change, std::size_t b,
                std::size_t blocks, mask_block& out, mask_scratch& room) {
    const std::int64_t n = m_.n;
    const std::int64_t first = static_cast<std::int64_t>(b) * mask_lines_per_block;
    const std::int64_t end = std::min(m_.side, first + mask_lines_per_block);
    const auto side = static_cast<std::size_t>(m_.side);
    const auto un = static_cast<std::size_t>(n);
    // The field lines this block's lines read, gathered once.
    room.wanted.clear();
    mask_block_reads(m_, b, room.wanted);
    std::sort(room.wanted.begin(), room.wanted.end());
    room.wanted.erase(std::unique(room.wanted.begin(), room.wanted.end()), room.wanted.end());
    const std::size_t stride = side + line_padding;
    room.samples.resize(room.wanted.size() * stride);
    lines.get(room.wanted, room.samples.data(), stride);
    room.lines.at.resize(un);
    for (std::size_t k = 0; k < room.wanted.size(); ++k)
        room.lines.at[static_cast<std::size_t>(room.wanted[k])] = room.samples.data() + k * stride;

    out.values.clear();
    room.filtered.clear();
    const std::size_t bpp = sample_bytes(file);
    for (std::int64_t i = first; i < end; ++i) {
        line_terms(room.lines, flow, m_, i % n, room.terms);
        if (file.layer == mask_layer::deposition && change) {
            const std::int64_t line = i % n;
            room.change.resize(side);
            change->get(std::span<const std::int64_t>(&line, 1), room.change.data(), side);
            for (std::size_t j = 0; j < un; ++j) room.terms[j].change = room.change[j];
        }
        if (file.exact) {
            for (std::size_t j = 0; j < side; ++j)
                out.values.push_back(
                    static_cast<float>(layer_value(file.layer, room.terms[j % un], m_)));
            continue;
        }
        room.line.resize(side * bpp);
        unsigned char* at = room.line.data();
        if (file.layer == mask_layer::splat) {
            for (std::size_t j = 0; j < un; ++j) {
                const std::array<std::uint8_t, 4> w =
                    splat_weights(room.terms[j], m_, flow != nullptr);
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
        append_sub_filtered(at, side * bpp, bpp, room.filtered);
    }
    if (file.exact) return true;
    deflate_block(room.filtered, b + 1 == blocks, deflate_kind::noisy, room.deflater, out.png);
    return out.png.ok;
}

// What the mask files of a run share: the drainage, and each worker's
// room, since a worker makes one block of one file at a time (zlib's state
// alone is a few hundred KiB, which one room per file and worker would
// repeat for every file).
struct shared_flow {
    bool needed = false;
    bool computed = false;
    flow_field flow;
    const flow_field* given = nullptr;  // computed elsewhere
    std::vector<mask_scratch> scratch;

    const flow_field* used() const { return needed ? (given ? given : &flow) : nullptr; }
};

const char* mask_what(const mask_file& f) {
    return f.exact ? "values" : "mask";
}

class mask_output final : public output {
   public:
    mask_output(const settings& s, const requested_mask& r, std::shared_ptr<shared_flow> flow,
                remote_mask_blocks* remote, std::size_t index, const line_source* change)
        : m_(mask_settings_of(s)),
          request_(r),
          flow_(std::move(flow)),
          remote_(remote),
          index_(index),
          change_(change) {
        // The exact masks lie on the map where the field does; their values
        // are the layers', never scaled as heights.
        placed_.geo = s.geo;
    }

    status start(const line_source& lines, std::size_t workers, progress_sink& progress,
                 temp_watch* watch) override {
        lines_ = &lines;
        if (request_.file.layer == mask_layer::deposition && !change_)
            return error(stream::out,
                         "deposition mask: the field comes without what the erosion stage "
                         "changed\n",
                         error_kind::bad_input);
        if (flow_->needed && !flow_->computed && !flow_->given) {
            worker_pool pool(static_cast<int>(std::max<std::size_t>(workers, 1)));
            flow_->flow = compute_flow(lines, m_.wrap, pool);
            widen_rivers(flow_->flow, m_, pool);
            flow_->computed = true;
        }
        file_ = output_file::open(request_.name, watch);
        if (!file_) {
            error_ = errno != 0 ? errno : -1;
            opening_ = true;
            return {};
        }
        const auto side = static_cast<unsigned>(m_.side);
        if (request_.file.exact) {
            tif_ = open_tif_output(*file_, library_file{placed_, side}, request_.name, progress);
            if (!tif_) {
                error_ = file_->error() != 0 ? file_->error() : -1;
                file_->discard();
                return {};
            }
        } else {
            png_ = std::make_unique<rgb_png_stream>(*file_, side, side, pixels_of(request_.file));
        }
        blocks_.blocks = mask_block_count(m_);
        blocks_.window = std::clamp<std::size_t>(2 * workers, 1, blocks_.blocks);
        slots_.resize(blocks_.window);
        if (flow_->scratch.size() < std::max<std::size_t>(workers, 1))
            flow_->scratch.resize(std::max<std::size_t>(workers, 1));
        blocks_.make = [this](std::size_t b, std::size_t slot, std::size_t worker) {
            return make(b, slots_[slot], flow_->scratch[worker]);
        };
        blocks_.write = [this](std::size_t, std::size_t slot) { return write(slots_[slot]); };
        return {};
    }

    ordered_blocks& blocks() override { return blocks_; }
    progress_stage stage() const override { return progress_stage::masks; }

    status commit(bool complete, progress_sink& progress) override {
        progress.now(
            formatted("%s %s...", mask_layer_name(request_.file.layer), mask_what(request_.file)));
        if (error_ == 0) {
            if (complete && tif_ && !tif_->close()) failed_ = true;
            tif_.reset();
            if (complete && !failed_ && png_) png_->finish();
            if (!complete || failed_ || !file_->commit()) {
                error_ = file_->error() != 0 ? file_->error() : (png_ ? ENOMEM : -1);
                file_->discard();
            }
        }
        if (error_ != 0) {
            progress.now("\n");
            const std::string what =
                formatted("%s %s", mask_layer_name(request_.file.layer), mask_what(request_.file));
            const char* step = opening_ ? "open" : "write";
            if (error_ > 0)
                return error(stream::err,
                             formatted("Couldn't %s %s file: %s\n", step, what.c_str(),
                                       std::strerror(error_)),
                             error_kind::write_failed);
            return error(stream::err, formatted("Couldn't %s %s file\n", step, what.c_str()),
                         error_kind::write_failed);
        }
        progress.now("file written\n");
        return {};
    }

   private:
    settings placed_;  // the georeferencing alone
    bool make(std::size_t b, mask_block& out, mask_scratch& room) const {
        if (remote_ && !remote_->made_here(index_, b)) return remote_->take(index_, b, out);
        return make_block(m_, request_.file, *lines_, flow_->used(), change_, b, blocks_.blocks,
                          out, room);
    }

    bool write(const mask_block& block) {
        if (failed_ || file_->failed()) return false;
        if (tif_) {
            const auto side = static_cast<std::size_t>(m_.side);
            for (std::size_t at = 0; at < block.values.size(); at += side)
                if (!tif_->write_row(std::span<const float>(block.values.data() + at, side))) {
                    failed_ = true;
                    return false;
                }
        } else {
            png_->add(block.png);
        }
        return !file_->failed();
    }

    mask_settings m_;
    requested_mask request_;
    std::shared_ptr<shared_flow> flow_;
    remote_mask_blocks* remote_;
    std::size_t index_;          // among the run's mask files
    const line_source* change_;  // the deposition layer's values
    const line_source* lines_ = nullptr;
    std::unique_ptr<output_file> file_;
    std::unique_ptr<rgb_png_stream> png_;
    std::unique_ptr<row_writer> tif_;
    ordered_blocks blocks_;
    std::vector<mask_block> slots_;
    int error_ = 0;         // errno of the failure that stopped the file; -1 when none was known
    bool opening_ = false;  // the file could not even be opened
    bool failed_ = false;   // the TIFF library failed
};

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

std::vector<std::unique_ptr<output>> mask_outputs(const settings& s, remote_mask_blocks* remote,
                                                  const line_source* change,
                                                  const flow_field* given) {
    std::vector<std::unique_ptr<output>> out;
    auto flow = std::make_shared<shared_flow>();
    flow->needed = masks_need_flow(s);
    flow->given = given;
    for (const requested_mask& r : requested_masks(s))
        out.push_back(std::make_unique<mask_output>(s, r, flow, remote, out.size(), change));
    return out;
}

void mask_block_reads(const mask_settings& m, std::size_t b, std::vector<std::int64_t>& out) {
    const std::int64_t first = static_cast<std::int64_t>(b) * mask_lines_per_block;
    const std::int64_t end = std::min(m.side, first + mask_lines_per_block);
    for (std::int64_t i = first; i < end; ++i) lines_read(i % m.n, m, out);
}

std::size_t mask_block_count(const mask_settings& m) {
    return block_count(static_cast<std::size_t>(m.side),
                       static_cast<std::size_t>(mask_lines_per_block));
}

mask_block_maker::mask_block_maker(const settings& s, const mask_file& f)
    : m_(mask_settings_of(s)), file_(f), room_(std::make_unique<mask_scratch>()) {}

mask_block_maker::~mask_block_maker() = default;

bool mask_block_maker::make(const line_source& lines, const flow_field* flow, std::size_t b,
                            mask_block& out, const line_source* change) {
    return make_block(m_, file_, lines, flow, change, b, mask_block_count(m_), out, *room_);
}

}  // namespace hevrit
