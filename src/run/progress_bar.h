// The live progress line of the programs: one line on standard error,
// redrawn from the stages' fractions while a stage that has lasted more
// than half a second runs, and erased before any text of the run is
// written, so what the program prints stays exactly what it was.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "core/progress_counters.h"

namespace hevrit {

// The line for a stage at done of total after elapsed seconds, at most
// width columns: the stage's name, a bar, the percentage and, once it can
// be told, the time left ("12 s left", "3:05 left", "1:02:03 left"); what
// does not fit is left out, the bar first. Empty when not even the
// percentage fits.
std::string progress_line(std::string_view name, std::uint64_t done, std::uint64_t total,
                          double elapsed, int width);

// Whether the programs draw the line: forced by -bar or -nobar (given
// true or false), else off when HEVRIT_NO_PROGRESS is set to anything but
// "" or "0", else when standard error is a terminal.
bool progress_line_wanted(int forced, const char* no_progress_variable, bool stderr_is_terminal);

class progress_bar final : public progress_listener {
   public:
    // Draws on err; out is the standard output whose text the line makes
    // way for (on the same terminal or not).
    progress_bar(std::FILE* out, std::FILE* err);
    ~progress_bar() override;

    // Writes text to to (out or err) with the line out of the way; flush
    // pushes to's buffer out, and the line comes back at once.
    void write(std::string_view text, std::FILE* to, bool flush);
    progress_counters& counters() { return counters_; }
    // Stops the reporting and erases the line: before a run's last words.
    void finish();

    void fraction(progress_stage stage, std::uint64_t done, std::uint64_t total,
                  bool ended) override;
    void tick() override;

   private:
    using clock = std::chrono::steady_clock;
    struct stage_state {
        bool running = false;
        std::uint64_t done = 0;
        std::uint64_t total = 0;
        clock::time_point began;
    };
    void draw();   // with mutex_ held
    void erase();  // with mutex_ held

    std::FILE* out_;
    std::FILE* err_;
    bool shared_terminal_ = false;  // out's text moves err's cursor too
    std::mutex mutex_;
    std::array<stage_state, progress_stage_count> stages_{};
    bool drawn_ = false;
    std::string shown_line_;  // the line drawn last
    int column_ = 0;          // the terminal's cursor column, as the text written leaves it
    // Last: its reporter starts once everything above is in place, and is
    // stopped before any of it goes.
    progress_counters counters_;
};

}  // namespace hevrit
