// The programs' guard of the save's temporary file: while one exists, a
// hang-up, an interrupt, a termination or an exit removes it, so an
// interrupted save leaves nothing behind but what was there before. The
// process-wide state a signal handler needs lives here, in the program,
// not in the library.
#pragma once

#include "output/output_file.h"

namespace hevrit {

class signal_temp_guard final : public temp_watch {
   public:
    // Remembers path until unwatch(path); with the first file watched,
    // installs the handlers of the three signals (one the caller ignores,
    // as under nohup, stays ignored). Files may be watched from several
    // threads at once: a field and its pictures.
    void watch(const char* path) override;
    // Forgets path; with the last file, puts the signals' earlier handlers
    // back.
    void unwatch(const char* path) override;
};

}  // namespace hevrit
