// A picture made from field lines that arrive one at a time, keeping only
// the lines that blocks still to be made need.
#include "output/picture_stream.h"

#include <cerrno>
#include <map>

#include "output/output_file.h"

namespace hevrit {

// Encodes a picture's blocks in order while its field lines arrive. The constructor works out
// which block reads each line last; take stores a copy of a line and makes each block whose lines
// are now all held, and finish commits the file or discards it. The first failure stays in outcome
// and stops further work.
std::vector<std::int64_t> stream_order(const picture_settings& s) {
    std::vector<std::int64_t> order;
    order.reserve(static_cast<std::size_t>(s.side));
    const bool far_first = s.wrap && s.period >= 2;
    if (far_first) order.push_back(s.period - 1);
    for (std::int64_t i = 0; i < s.side; ++i)
        if (!(far_first && i == s.period - 1)) order.push_back(i);
    return order;
}

struct picture_stream::impl {
    const picture_plan& plan;
    std::unique_ptr<output_file> f;
    std::unique_ptr<rgb_png_stream> png;
    picture_outcome outcome;
    // The last block that reads each field line.
    std::vector<std::size_t> last_use;
    std::map<std::int64_t, std::vector<float>> held;
    std::size_t next = 0;  // the next block to make
    std::vector<std::int64_t> next_lines;
    deflated_block block;  // the block being made, its room kept
    picture_scratch scratch;

    explicit impl(const picture_plan& p) : plan(p) {}

    void make_ready_blocks() {
        // Loops because one line may complete several blocks. A missing line returns with next
        // unchanged, so the following take tries the same block again.
        while (next < plan.blocks() && outcome.ok()) {
            std::vector<const float*> at;
            at.reserve(next_lines.size());
            for (const std::int64_t i : next_lines) {
                const auto it = held.find(i);
                if (it == held.end()) return;
                at.push_back(it->second.data());
            }
            plan.encode(next, at, block, scratch);
            if (!block.ok) {
                outcome = {ENOMEM, false};
                return;
            }
            png->add(block);
            ++next;
            // next has already moved on, so a line last read by block 2 is dropped once next is 3.
            for (auto it = held.begin(); it != held.end();)
                it = last_use[static_cast<std::size_t>(it->first)] < next ? held.erase(it)
                                                                          : std::next(it);
            if (next < plan.blocks()) next_lines = plan.lines_of(next);
        }
    }
};

picture_stream::picture_stream(const picture_plan& plan, const std::string& name, temp_watch* watch)
    : p_(std::make_unique<impl>(plan)) {
    p_->f = output_file::open(name, watch);
    if (!p_->f) {
        p_->outcome = {errno != 0 ? errno : -1, true};
        return;
    }
    p_->png = std::make_unique<rgb_png_stream>(*p_->f, plan.width(), plan.height());
    p_->last_use.assign(static_cast<std::size_t>(plan.settings().side), 0);
    // Blocks are visited in rising order, so the last assignment to a line leaves the highest
    // block that reads it.
    for (std::size_t b = 0; b < plan.blocks(); ++b)
        for (const std::int64_t i : plan.lines_of(b)) p_->last_use[static_cast<std::size_t>(i)] = b;
    p_->next_lines = plan.lines_of(0);
}

picture_stream::~picture_stream() {
    if (p_->f) p_->f->discard();
}

void picture_stream::take(std::int64_t i, const float* line) {
    // This test also guards last_use, which stays empty when the file couldn't be opened.
    if (!p_->outcome.ok() || p_->next >= p_->plan.blocks()) return;
    if (p_->last_use[static_cast<std::size_t>(i)] < p_->next) return;
    const auto side = static_cast<std::size_t>(p_->plan.settings().side);
    p_->held[i].assign(line, line + side);
    p_->make_ready_blocks();
}

picture_outcome picture_stream::finish() {
    // Blocks left over mean that lines never arrived; no errno describes that, hence -1.
    if (p_->outcome.ok() && p_->next < p_->plan.blocks()) p_->outcome = {-1, false};
    if (!p_->outcome.ok()) {
        if (p_->f) p_->f->discard();
        return p_->outcome;
    }
    p_->png->finish();
    if (!p_->f->commit()) p_->outcome = {p_->f->error() != 0 ? p_->f->error() : -1, false};
    return p_->outcome;
}

}  // namespace hevrit
