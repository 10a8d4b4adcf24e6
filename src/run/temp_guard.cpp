// The signal handlers and exit hook that remove a temporary file, and the
// little process-wide state they need.
#include "run/temp_guard.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iterator>

namespace hevrit {

namespace {

// The temporary file to remove if the process ends before it is renamed.
std::atomic<const char*> pending_temp{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

constexpr int cleanup_signals[] = {SIGHUP, SIGINT, SIGTERM};
struct sigaction saved_actions[std::size(cleanup_signals)];
bool handlers_installed[std::size(cleanup_signals)] = {};

extern "C" void hevrit_remove_temp_on_signal(int sig) {
    if (const char* p = pending_temp.exchange(nullptr)) unlink(p);
    // End the process the way the signal would have.
    signal(sig, SIG_DFL);
    raise(sig);
}

extern "C" void hevrit_remove_temp_at_exit() {
    if (const char* p = pending_temp.exchange(nullptr)) unlink(p);
}

}  // namespace

void signal_temp_guard::watch(const char* path) {
    static const bool at_exit_registered = std::atexit(hevrit_remove_temp_at_exit) == 0;
    (void)at_exit_registered;
    pending_temp.store(path);
    for (std::size_t i = 0; i < std::size(cleanup_signals); ++i) {
        struct sigaction current {};
        sigaction(cleanup_signals[i], nullptr, &current);
        // A signal the caller chose to ignore (nohup) stays ignored.
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = hevrit_remove_temp_on_signal;
        sigemptyset(&action.sa_mask);
        handlers_installed[i] = sigaction(cleanup_signals[i], &action, &saved_actions[i]) == 0;
    }
}

void signal_temp_guard::unwatch() {
    for (std::size_t i = 0; i < std::size(cleanup_signals); ++i) {
        if (handlers_installed[i]) sigaction(cleanup_signals[i], &saved_actions[i], nullptr);
        handlers_installed[i] = false;
    }
    pending_temp.store(nullptr);
}

}  // namespace hevrit
