// The programs' console: the progress sink over standard output and
// standard error, and the printing of an error value that ends a run.
#pragma once

#include <cstdio>
#include <string_view>

#include "core/error.h"
#include "core/progress.h"

namespace hevrit {

class console_sink final : public progress_sink {
   public:
    void note(std::string_view text) override { put(text, stdout); }
    void now(std::string_view text) override {
        put(text, stdout);
        std::fflush(stdout);
    }
    void warn(std::string_view text) override { put(text, stderr); }

   private:
    static void put(std::string_view text, std::FILE* to) {
        if (!text.empty()) std::fwrite(text.data(), 1, text.size(), to);
    }
};

// Prints text on standard output; the status of a run that ends after it.
inline int print_text(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

// Prints every part of e on its stream, in order, and returns its status.
inline int print_error(const error& e) {
    for (const error::part& p : e.parts) {
        std::FILE* to = p.to == stream::out ? stdout : stderr;
        std::fwrite(p.text.data(), 1, p.text.size(), to);
    }
    return e.status;
}

}  // namespace hevrit
