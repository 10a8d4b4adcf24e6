// Running the program under test and small file helpers.
#include "test_support.h"
#include "core/pool.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

extern char** environ;

std::string hevrit_binary() { return HEVRIT_BINARY; }

// The child is started by posix_spawn rather than fork and exec: glibc's
// fork hangs under Debian's qemu-aarch64 on some hosts, where the checks of
// the ARM64 build run, and spawning does the same here.
run_result run_command(const std::vector<std::string>& argv, const fs::path& cwd) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    for (int fd : {out_pipe[0], err_pipe[0], out_pipe[1], err_pipe[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // What a shell reports for a command it cannot start.
        for (int fd : {out_pipe[0], err_pipe[0], out_pipe[1], err_pipe[1]}) close(fd);
        run_result r;
        r.status = 127;
        return r;
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    run_result r;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open_count = 2;
    char buf[65536];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
    return r;
}

// HEVRIT_TEST_LAUNCHER names a command, words split at spaces, that runs the
// program (an emulator for the CPU it was built for), as the kernel cannot
// start a program of another architecture by itself.
std::vector<std::string> launcher_words() {
    std::vector<std::string> words;
    const char* launcher = std::getenv("HEVRIT_TEST_LAUNCHER");
    if (launcher == nullptr) return words;
    std::string word;
    for (const char* c = launcher;; ++c) {
        if (*c == ' ' || *c == '\0') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (*c == '\0') break;
        } else {
            word += *c;
        }
    }
    return words;
}

run_result run_hevrit(const std::vector<std::string>& args, const fs::path& cwd) {
    std::vector<std::string> argv = launcher_words();
    argv.push_back(hevrit_binary());
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, cwd);
}

scratch_dir::scratch_dir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = fs::temp_directory_path() /
                     ("hevrit-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot make a scratch folder");
}

scratch_dir::~scratch_dir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void write_text(const fs::path& p, const std::string& s) {
    std::ofstream(p, std::ios::binary) << s;
}

hevrit::random_stream seeded(int seed) {
    hevrit::result<hevrit::random_stream> r = hevrit::random_stream::from_seed(seed);
    if (!r) throw std::runtime_error("seed " + std::to_string(seed) + " refused");
    return *r;
}

hevrit::result<hevrit::generated> run_generate(const hevrit::settings& s, hevrit::complex_mesh& m,
                                               int threads, std::string* out) {
    hevrit::worker_pool pool(threads);
    recording_sink progress;
    hevrit::result<hevrit::generated> g = hevrit::generate(s, m, pool, progress);
    if (out) *out = progress.out;
    return g;
}
