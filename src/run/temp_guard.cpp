// The signal handlers and exit hook that remove a temporary file, and the
// little process-wide state they need.
#include "run/temp_guard.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <mutex>

namespace hevrit {

namespace {

// The temporary files to remove if the process ends before they are
// renamed, one path a slot. The handlers only read and clear slots, which
// is safe in a signal handler.
constexpr std::size_t max_pending = 8;
std::atomic<const char*> pending_temp[max_pending] = {};
static_assert(std::atomic<const char*>::is_always_lock_free);

constexpr int cleanup_signals[] = {SIGHUP, SIGINT, SIGTERM};
struct sigaction saved_actions[std::size(cleanup_signals)];
bool handlers_installed[std::size(cleanup_signals)] = {};
// Guards the handlers' installation and the count of watched files.
std::mutex watch_mutex;
std::size_t watched = 0;

void remove_pending() {
    for (std::atomic<const char*>& slot : pending_temp)
        if (const char* p = slot.exchange(nullptr)) unlink(p);
}

extern "C" void hevrit_remove_temp_on_signal(int sig) {
    remove_pending();
    // End the process the way the signal would have.
    signal(sig, SIG_DFL);
    raise(sig);
}

extern "C" void hevrit_remove_temp_at_exit() {
    remove_pending();
}

}  // namespace

void signal_temp_guard::watch(const char* path) {
    static const bool at_exit_registered = std::atexit(hevrit_remove_temp_at_exit) == 0;
    (void)at_exit_registered;
    const std::lock_guard<std::mutex> lock(watch_mutex);
    for (std::atomic<const char*>& slot : pending_temp) {
        const char* none = nullptr;
        if (slot.compare_exchange_strong(none, path)) break;
    }
    if (watched++ > 0) return;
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

void signal_temp_guard::unwatch(const char* path) {
    const std::lock_guard<std::mutex> lock(watch_mutex);
    for (std::atomic<const char*>& slot : pending_temp) {
        const char* mine = path;
        if (slot.compare_exchange_strong(mine, nullptr)) break;
    }
    if (watched == 0 || --watched > 0) return;
    for (std::size_t i = 0; i < std::size(cleanup_signals); ++i) {
        if (handlers_installed[i]) sigaction(cleanup_signals[i], &saved_actions[i], nullptr);
        handlers_installed[i] = false;
    }
}

}  // namespace hevrit
