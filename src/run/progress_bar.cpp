// The progress line. It is drawn to the right of the cursor, wherever the
// run's own text has left it ("eroding..." with no line end yet), between
// a save and a restore of the cursor, so the text goes on where it stopped
// once the line is erased (erasing to the end of the line from the cursor).
#include "run/progress_bar.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/formatted.h"

namespace hevrit {

namespace {

// Redraws at most ten times a second, and only for a stage that has lasted
// half a second: a quick stage is not worth the flicker.
constexpr std::chrono::milliseconds redraw_interval{100};
constexpr std::chrono::milliseconds first_draw{500};

constexpr int widest_bar = 30;
constexpr int narrowest_bar = 8;

std::string time_left(double seconds) {
    const auto s = static_cast<long long>(seconds + 0.5);
    if (s < 60) return formatted("%lld s left", s);
    if (s < 3600) return formatted("%lld:%02lld left", s / 60, s % 60);
    return formatted("%lld:%02lld:%02lld left", s / 3600, s / 60 % 60, s % 60);
}

int terminal_width(std::FILE* f) {
    winsize w{};
    if (ioctl(fileno(f), TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
    return 80;
}

bool same_terminal(std::FILE* a, std::FILE* b) {
    struct stat sa {};
    struct stat sb {};
    return isatty(fileno(a)) && isatty(fileno(b)) && fstat(fileno(a), &sa) == 0 &&
           fstat(fileno(b), &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

}  // namespace

std::string progress_line(std::string_view name, std::uint64_t done, std::uint64_t total,
                          double elapsed, int width) {
    if (total == 0 || width <= 0) return {};
    done = std::min(done, total);
    const double f = static_cast<double>(done) / static_cast<double>(total);
    const std::string percent = formatted("%3d%%", static_cast<int>(f * 100.0));
    // Told once a second has gone and some work is done: earlier the rate
    // says little.
    const std::string left = (elapsed >= 1.0 && done > 0 && done < total)
                                 ? std::string("  ").append(time_left(elapsed * (1.0 - f) / f))
                                 : std::string();
    std::string head = " ";
    head += name;
    head += ' ';
    const int fixed = static_cast<int>(head.size() + 2 + 1 + percent.size() + left.size());
    const int bar = std::min(widest_bar, width - fixed);
    if (bar >= narrowest_bar) {
        const auto filled = static_cast<std::size_t>(f * bar);
        std::string line = head;
        line += '[';
        line.append(filled, '#');
        line.append(static_cast<std::size_t>(bar) - filled, '-');
        line += "] ";
        line += percent;
        line += left;
        return line;
    }
    std::string line = head + percent;
    if (static_cast<int>(line.size() + left.size()) <= width) return line + left;
    if (static_cast<int>(line.size()) <= width) return line;
    line = " ";
    line += percent;
    return static_cast<int>(line.size()) <= width ? line : std::string();
}

bool progress_line_wanted(int forced, const char* no_progress_variable, bool stderr_is_terminal) {
    if (forced >= 0) return forced != 0;
    if (no_progress_variable && *no_progress_variable &&
        std::strcmp(no_progress_variable, "0") != 0)
        return false;
    return stderr_is_terminal;
}

progress_bar::progress_bar(std::FILE* out, std::FILE* err)
    : out_(out),
      err_(err),
      shared_terminal_(same_terminal(out, err)),
      counters_(*this, redraw_interval) {}

progress_bar::~progress_bar() {
    finish();
}

void progress_bar::write(std::string_view text, std::FILE* to, bool flush) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (text.empty()) {
        if (flush) std::fflush(to);
        return;
    }
    const bool was_drawn = drawn_;
    if (drawn_) erase();
    std::fwrite(text.data(), 1, text.size(), to);
    if (to == err_ || shared_terminal_) {
        const std::size_t line_end = text.find_last_of("\r\n");
        if (line_end == std::string_view::npos)
            column_ += static_cast<int>(text.size());
        else
            column_ = static_cast<int>(text.size() - line_end - 1);
    }
    if (flush) {
        std::fflush(to);
        if (was_drawn) draw();
    }
}

void progress_bar::finish() {
    counters_.stop();
    std::lock_guard<std::mutex> hold(mutex_);
    if (drawn_) erase();
}

void progress_bar::fraction(progress_stage stage, std::uint64_t done, std::uint64_t total,
                            bool ended) {
    std::lock_guard<std::mutex> hold(mutex_);
    stage_state& s = stages_[static_cast<std::size_t>(stage)];
    if (!s.running) s.began = clock::now();
    s.running = !ended;
    s.done = done;
    s.total = total;
    if (ended && drawn_) erase();  // another stage running comes back at the next tick
}

void progress_bar::tick() {
    std::lock_guard<std::mutex> hold(mutex_);
    draw();
}

void progress_bar::draw() {
    // Of the stages running long enough, the one furthest behind.
    const clock::time_point now = clock::now();
    const stage_state* shown = nullptr;
    std::size_t shown_stage = 0;
    for (std::size_t k = 0; k < stages_.size(); ++k) {
        const stage_state& s = stages_[k];
        if (!s.running || now - s.began < first_draw) continue;
        if (!shown || static_cast<double>(s.done) * static_cast<double>(shown->total) <
                          static_cast<double>(shown->done) * static_cast<double>(s.total)) {
            shown = &s;
            shown_stage = k;
        }
    }
    if (!shown) return;
    const int width = terminal_width(err_);
    // The column the cursor is in once the run's text waiting in out's
    // buffer is on the terminal; the last column is left free, where a
    // terminal would wrap.
    std::fflush(out_);
    const int room = width - column_ % width - 1;
    const std::string line = progress_line(
        progress_stage_name(static_cast<progress_stage>(shown_stage)), shown->done, shown->total,
        std::chrono::duration<double>(now - shown->began).count(), room);
    if (line.empty() || (drawn_ && line == shown_line_)) return;
    shown_line_ = line;
    std::string seq = "\0337";
    seq += line;
    seq += "\033[K\0338";
    std::fwrite(seq.data(), 1, seq.size(), err_);
    std::fflush(err_);
    drawn_ = true;
}

void progress_bar::erase() {
    std::fputs("\033[K", err_);
    std::fflush(err_);
    drawn_ = false;
}

}  // namespace hevrit
