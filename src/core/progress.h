// The one way a stage's console text leaves the library: a sink the caller
// supplies. The program's sink writes to its standard streams, flushing
// exactly where the text must be seen at once, so the console bytes and
// their interleaving with standard error stay as the user knows them; an
// embedder's sink may forward the text or drop it.
//
// Beside the text, a stage reports how far it has come as (stage, done,
// total): it counts its work into an atomic counter from whichever thread
// does it, and a reporter thread of the sink's own (progress_counters)
// samples the counters, so the work never waits for whoever watches it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

// Named beside this file, so the installed copy finds its sibling.
#include "error.h"

namespace hevrit {

// The stages that report fractions. The values and names are stable: new
// stages are only appended.
enum class progress_stage : int {
    band_fill = 0,  // spectrum rows of every band
    transform = 1,  // lines of both passes
    erosion = 2,    // samples of the passes of every step
    craters = 3,    // craters stamped
    save = 4,       // lines of the field's file written
    pictures = 5,   // lines of the pictures written, all pictures together
    tiles = 6,
    masks = 7,
};
inline constexpr int progress_stage_count = 8;

// "band fill", "transform", "erosion", "craters", "save", "pictures",
// "tiles", "masks"; "stage" for a value outside the list.
const char* progress_stage_name(progress_stage stage);

class progress_counters;

// A handle on one stage's counter: add() may be called from any thread and
// costs one relaxed atomic addition. Default-constructed, it counts nothing.
class stage_meter {
   public:
    stage_meter() = default;
    explicit stage_meter(std::atomic<std::uint64_t>* done) : done_(done) {}
    void add(std::uint64_t units) const {
        if (done_) done_->fetch_add(units, std::memory_order_relaxed);
    }

   private:
    std::atomic<std::uint64_t>* done_ = nullptr;
};

class progress_sink {
   public:
    virtual ~progress_sink() = default;
    // Text for standard output that may wait in a buffer.
    virtual void note(std::string_view text) = 0;
    // Text for standard output that is to be seen now (progress dots); an
    // empty text only pushes out what waits.
    virtual void now(std::string_view text) = 0;
    // Text for standard error: library messages that do not end the run.
    virtual void warn(std::string_view text) = 0;
    // Where the stages count their work; none (the default) when nobody
    // watches, and then nothing is counted.
    virtual progress_counters* counters() { return nullptr; }
};

// One stage from construction to destruction: it begins with total units of
// work (nothing is reported when total is 0) and ends, when this goes, at
// total — or where it had come to, when an exception ends it.
class stage_progress {
   public:
    stage_progress(progress_sink& sink, progress_stage stage, std::uint64_t total);
    ~stage_progress();
    stage_progress(const stage_progress&) = delete;
    stage_progress& operator=(const stage_progress&) = delete;

    void add(std::uint64_t units) const { meter_.add(units); }
    const stage_meter& meter() const { return meter_; }

   private:
    progress_counters* counters_ = nullptr;
    progress_stage stage_;
    stage_meter meter_;
    int exceptions_ = 0;  // uncaught when the stage began
};

// A sink that keeps nothing.
class silent_sink final : public progress_sink {
   public:
    void note(std::string_view) override {}
    void now(std::string_view) override {}
    void warn(std::string_view) override {}
};

}  // namespace hevrit
