// The mask files of a run as files of the output stage: which the settings
// ask for and under what names, each made from the field's lines by the one
// ordered writer beside the heightfield and put under its name after it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "output/line_source.h"
#include "output/mask_layers.h"
#include "output/outputs.h"
#include "output/picture_png.h"

namespace hevrit {

// The files -masks writes when no layers are picked: every layer the run
// can make as a picture, and the drained area also as exact values.
std::vector<mask_file> default_mask_files();

// The files the settings ask for, in the order they are written, with
// their names: the prefix, the layer's name and ".png" or ".tif". None
// without a prefix.
struct requested_mask {
    mask_file file;
    std::string name;
};
std::vector<requested_mask> requested_masks(const settings& s);

// Whether any of them needs the drainage of the whole field.
bool masks_need_flow(const settings& s);

// Lines per block of a mask file: a block of a 16-bit mask at 8192 is a
// quarter of a megabyte.
inline constexpr std::int64_t mask_lines_per_block = 16;

// What one block of a mask file holds.
struct mask_block {
    deflated_block png;         // the picture's deflated lines
    std::vector<float> values;  // or the exact values, line after line
};

// The blocks of a mask file of m, and the field lines block b reads (some
// more than once).
std::size_t mask_block_count(const mask_settings& m);
void mask_block_reads(const mask_settings& m, std::size_t b, std::vector<std::int64_t>& out);

struct mask_scratch;

// Makes the blocks of one mask file of s as the output stage does, keeping
// its room from block to block: for a process that makes some of a file's
// blocks and hands them to the one writing it.
class mask_block_maker {
   public:
    mask_block_maker(const settings& s, const mask_file& f);
    ~mask_block_maker();
    mask_block_maker(const mask_block_maker&) = delete;
    mask_block_maker& operator=(const mask_block_maker&) = delete;

    // Block b, from lines (which must give every line mask_block_reads
    // names), flow (when the layer needs it) and change (the deposition
    // layer's values, for the block's own lines), into out; false when the
    // compressor could not start.
    bool make(const line_source& lines, const flow_field* flow, std::size_t b, mask_block& out,
              const line_source* change = nullptr);

   private:
    mask_settings m_;
    mask_file file_;
    std::unique_ptr<mask_scratch> room_;
};

// Blocks of the mask files that another process makes, by the file's place
// among the run's mask files.
class remote_mask_blocks {
   public:
    // Whether block b of file f is made by this process.
    virtual bool made_here(std::size_t f, std::size_t b) const = 0;
    // Block b of file f as its maker made it; false when it could not.
    virtual bool take(std::size_t f, std::size_t b, mask_block& out) = 0;

   protected:
    ~remote_mask_blocks() = default;
};

// The mask files of s as files of the output stage, in order. They share
// the field's drainage, computed from the lines when the first of them
// starts (compute_flow). Each says "<layer> mask..." (or, for exact values,
// "<layer> values...") and "file written\n" when it is put under its name;
// one that cannot be written says "Couldn't write <layer> mask file:
// <reason>\n" on standard error then.
// With remote, the blocks it names are taken from it instead of made. The
// deposition layer's values come from change (what the erosion stage
// changed, shown as the field is), which it needs. With flow, the drainage
// is that (holding at least the lines of the blocks made here) instead of
// computed from the lines.
std::vector<std::unique_ptr<output>> mask_outputs(const settings& s,
                                                  remote_mask_blocks* remote = nullptr,
                                                  const line_source* change = nullptr,
                                                  const flow_field* flow = nullptr);

}  // namespace hevrit
