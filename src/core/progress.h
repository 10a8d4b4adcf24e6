// The one way a stage's console text leaves the library: a sink the caller
// supplies. The program's sink writes to its standard streams, flushing
// exactly where the text must be seen at once, so the console bytes and
// their interleaving with standard error stay as the user knows them; an
// embedder's sink may forward the text or drop it.
#pragma once

#include <string_view>

// Named beside this file, so the installed copy finds its sibling.
#include "error.h"

namespace hevrit {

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
};

// A sink that keeps nothing.
class silent_sink final : public progress_sink {
   public:
    void note(std::string_view) override {}
    void now(std::string_view) override {}
    void warn(std::string_view) override {}
};

}  // namespace hevrit
