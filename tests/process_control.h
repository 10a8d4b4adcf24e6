// The one way the tests start a program: with its standard output and
// error read through pipes, a deadline, and a way to watch a run while it
// works so that a test can signal it at a chosen moment; a run that hangs
// is killed and reported instead of stalling the suite.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

extern char** environ;

// Whether this build runs under AddressSanitizer, which reserves terabytes of
// address space and slows every run of the program several times.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool built_with_asan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool built_with_asan = true;
#else
inline constexpr bool built_with_asan = false;
#endif
#else
inline constexpr bool built_with_asan = false;
#endif

// A started process with its standard output and error read through pipes.
class running_process {
   public:
    // Starts argv (argv[0] a path or looked up on PATH) in folder cwd, with
    // empty standard input.
    running_process(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
        int out_pipe[2];
        int err_pipe[2];
        if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        if (pipe2(err_pipe, O_CLOEXEC) != 0) {
            close(out_pipe[0]);
            close(out_pipe[1]);
            throw std::runtime_error("pipe failed");
        }
        // posix_spawn rather than fork and exec: glibc's fork hangs under
        // Debian's qemu-aarch64 on some hosts, where the checks of the ARM64
        // build run. The pipes are close-on-exec; dup2 onto 1 and 2 keeps
        // the copies open in the child.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
        if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        // Signals the test harness ignores must reach the program.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int spawned = posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        close(out_pipe[1]);
        close(err_pipe[1]);
        fds_[0] = out_pipe[0];
        fds_[1] = err_pipe[0];
        if (spawned != 0) {
            // What a shell reports for a command it cannot start.
            for (int& fd : fds_) {
                close(fd);
                fd = -1;
            }
            reaped_ = true;
            result_.status = 127;
        }
    }

    ~running_process() {
        if (!reaped_) {
            kill(pid_, SIGKILL);
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    running_process(const running_process&) = delete;
    running_process& operator=(const running_process&) = delete;

    // Reads the output until standard output holds text or the deadline
    // passes; true when the text was seen.
    bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (result_.out.find(text) == std::string::npos) {
            if (!pump(deadline)) return result_.out.find(text) != std::string::npos;
        }
        return true;
    }

    void send(int sig) {
        if (!reaped_) kill(pid_, sig);
    }

    // Reads the rest of the output and waits for the process; kills it when
    // it has not ended by the deadline and sets timed_out.
    run_result finish(std::chrono::milliseconds timeout) {
        if (reaped_) return result_;  // never started, or finished already
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pump(deadline)) {
        }
        if (fds_[0] >= 0 || fds_[1] >= 0) {
            // Still writing or still holding the pipes open past the deadline.
            timed_out = true;
            kill(pid_, SIGKILL);
            while (pump(std::chrono::steady_clock::now() + std::chrono::seconds(5))) {
            }
        }
        int status = 0;
        // The pipes can close before the process ends; it still has until
        // the deadline.
        for (;;) {
            const pid_t w = waitpid(pid_, &status, WNOHANG);
            if (w == pid_) break;
            if (w < 0 && errno != EINTR) break;
            if (!timed_out && std::chrono::steady_clock::now() >= deadline) {
                timed_out = true;
                kill(pid_, SIGKILL);
            }
            usleep(1000);
        }
        reaped_ = true;
        if (WIFEXITED(status)) result_.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
        return result_;
    }

    const std::string& out_so_far() const { return result_.out; }

    bool timed_out = false;

   private:
    // One round of reading; false once both pipes are closed or the
    // deadline has passed.
    bool pump(std::chrono::steady_clock::time_point deadline) {
        if (fds_[0] < 0 && fds_[1] < 0) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
        const int ready = poll(p, 2, static_cast<int>(left.count()));
        if (ready < 0) return errno == EINTR;
        if (ready == 0) return false;
        std::string* sinks[2] = {&result_.out, &result_.err};
        char buf[65536];
        for (int i = 0; i < 2; ++i) {
            if (fds_[i] < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t got = read(fds_[i], buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds_[i]);
                fds_[i] = -1;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int fds_[2] = {-1, -1};
    bool reaped_ = false;
    run_result result_;
};

// Runs argv to its end or kills it at the deadline.
inline run_result run_with_deadline(const std::vector<std::string>& argv,
                                    const std::filesystem::path& cwd,
                                    std::chrono::milliseconds timeout, bool& timed_out) {
    running_process p(argv, cwd);
    run_result r = p.finish(timeout);
    timed_out = p.timed_out;
    return r;
}
