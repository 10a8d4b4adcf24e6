// A picture as a file of the ordered writer: its blocks made in parallel
// from a line source and added to the PNG stream in order.
#include "output/picture_file.h"

#include <algorithm>
#include <cerrno>

#include "output/output_file.h"

namespace hevrit {

namespace {

// Blocks made but not yet written, at most. The file does not depend on it;
// it bounds the memory of the blocks waiting for the writer.
constexpr std::size_t blocks_in_flight = 64;

}  // namespace

picture_file::picture_file(const picture_plan& plan, const std::string& name,
                           const line_source& lines, std::size_t workers, temp_watch* watch)
    : plan_(plan), lines_(lines) {
    f_ = output_file::open(name, watch);
    if (!f_) {
        outcome_ = {errno != 0 ? errno : -1, true};
        return;
    }
    png_ = std::make_unique<rgb_png_stream>(*f_, plan.width(), plan.height());
    // Floats between the starts of two gathered lines beyond the side:
    // without them a power-of-two side puts every line of a block in the
    // same cache set while the gather writes them position by position.
    stride_ = static_cast<std::size_t>(plan.settings().side) + 16;
    blocks_.blocks = plan.blocks();
    blocks_.window = std::min(plan.blocks(), blocks_in_flight);
    slots_.resize(blocks_.window);
    scratch_.resize(std::max<std::size_t>(workers, 1));
    blocks_.make = [this](std::size_t b, std::size_t slot, std::size_t worker) {
        const std::vector<std::int64_t> needed = plan_.lines_of(b);
        picture_scratch& room = scratch_[worker];
        room.samples.resize(needed.size() * stride_);
        lines_.get(needed, room.samples.data(), stride_);
        room.lines.resize(needed.size());
        for (std::size_t t = 0; t < needed.size(); ++t)
            room.lines[t] = room.samples.data() + t * stride_;
        plan_.encode(b, room.lines, slots_[slot], room);
        return slots_[slot].ok;
    };
    blocks_.write = [this](std::size_t, std::size_t slot) {
        if (f_->failed()) return false;
        png_->add(slots_[slot]);
        return true;
    };
}

picture_file::~picture_file() {
    if (f_) f_->discard();
}

picture_outcome picture_file::finish(bool complete) {
    if (!outcome_.ok()) return outcome_;
    if (!complete && !f_->failed()) {
        // A block that could not be made: its memory ran out.
        f_->discard();
        return outcome_ = {ENOMEM, false};
    }
    png_->finish();
    if (!f_->commit()) outcome_ = {f_->error() != 0 ? f_->error() : -1, false};
    f_.reset();
    return outcome_;
}

picture_outcome write_picture(const picture_plan& plan, const std::string& name,
                              const line_source& lines, const block_runner& run,
                              temp_watch* watch) {
    picture_file file(plan, name, lines, run.workers, watch);
    if (!file.outcome().ok()) return file.outcome();
    const std::vector<bool> complete = write_in_order(std::span(&file.blocks(), 1), run);
    return file.finish(complete[0]);
}

}  // namespace hevrit
