// The programs' console: the progress sink over standard output and
// standard error, with the live progress line when one is wanted, and the
// printing of an error value that ends a run.
#pragma once

#include <cstdio>
#include <memory>
#include <string_view>

#include "core/error.h"
#include "core/progress.h"
#include "run/progress_bar.h"

namespace hevrit {

class console_sink final : public progress_sink {
   public:
    // With the line, the stages count their work and the line makes way
    // for every text; without it the text goes straight to the streams.
    explicit console_sink(bool line = false)
        : bar_(line ? std::make_unique<progress_bar>(stdout, stderr) : nullptr) {}
    void note(std::string_view text) override { put(text, stdout, false); }
    void now(std::string_view text) override { put(text, stdout, true); }
    void warn(std::string_view text) override { put(text, stderr, false); }
    progress_counters* counters() override { return bar_ ? &bar_->counters() : nullptr; }
    // Erases the line for good: before the run's last words.
    void finish() {
        if (bar_) bar_->finish();
    }

   private:
    void put(std::string_view text, std::FILE* to, bool flush) {
        if (bar_) return bar_->write(text, to, flush);
        if (!text.empty()) std::fwrite(text.data(), 1, text.size(), to);
        if (flush) std::fflush(to);
    }
    std::unique_ptr<progress_bar> bar_;
};

// Prints every part of e on its stream, in order, and returns its status.
inline int print_error(const error& e) {
    for (const error::part& p : e.parts) {
        std::FILE* to = p.to == stream::out ? stdout : stderr;
        std::fwrite(p.text.data(), 1, p.text.size(), to);
    }
    return e.status;
}

}  // namespace hevrit
