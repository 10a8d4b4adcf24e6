// Stage fractions: the line the program draws on a terminal, the counters
// and the reporter behind it, and the library's fraction callback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/progress_counters.h"
#include "hevrit/hevrit.h"
#include "run/progress_bar.h"
#include "test_support.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace hevrit;

namespace {

// ---- The line's text ----

struct line_case {
    const char* name;
    std::uint64_t done, total;
    double elapsed;
    int width;
    const char* expected;
};

TEST(ProgressLine, FitsItsPartsIntoTheWidth) {
    const line_case cases[] = {
        {"erosion", 45, 100, 10.0, 80, " erosion [#############-----------------]  45%  12 s left"},
        {"save", 1, 100, 2.0, 80, " save [------------------------------]   1%  3:18 left"},
        {"craters", 1, 1000, 10.0, 80,
         " craters [------------------------------]   0%  2:46:30 left"},
        // Under a second the rate says little: no time left yet.
        {"save", 50, 100, 0.6, 80, " save [###############---------------]  50%"},
        {"band fill", 1, 4, 3.0, 40, " band fill [###---------]  25%  9 s left"},
        // Too narrow for a bar: the words alone, then less.
        {"erosion", 45, 100, 10.0, 30, " erosion  45%  12 s left"},
        {"erosion", 45, 100, 10.0, 15, " erosion  45%"},
        {"erosion", 45, 100, 10.0, 5, "  45%"},
        {"erosion", 45, 100, 10.0, 3, ""},
        // Past the total it is done; with no total there is nothing to say.
        {"save", 150, 100, 5.0, 60, " save [##############################] 100%"},
        {"save", 0, 0, 5.0, 60, ""},
    };
    for (const line_case& c : cases) {
        const std::string line = progress_line(c.name, c.done, c.total, c.elapsed, c.width);
        EXPECT_EQ(line, c.expected)
            << c.name << " " << c.done << "/" << c.total << " width " << c.width;
        EXPECT_LE(static_cast<int>(line.size()), c.width);
    }
}

TEST(ProgressLine, IsWantedAsTheOptionsTheVariableAndTheTerminalSay) {
    const struct {
        int forced;
        const char* variable;
        bool terminal;
        bool wanted;
    } cases[] = {
        {-1, nullptr, true, true}, {-1, nullptr, false, false}, {-1, "1", true, false},
        {-1, "yes", true, false},  {-1, "0", true, true},       {-1, "", true, true},
        {1, "1", false, true},     {0, nullptr, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progress_line_wanted(c.forced, c.variable, c.terminal), c.wanted)
            << c.forced << " " << (c.variable ? c.variable : "(unset)") << " " << c.terminal;
}

// ---- The counters and the reporter ----

struct call {
    progress_stage stage;
    std::uint64_t done, total;
    bool ended;
};

// Checks the contract of one stage's calls: 0 first, rising, the total
// last (or below it when an exception ended the stage), the same total.
void expect_stage_calls(const std::vector<call>& calls, progress_stage stage, bool complete) {
    std::vector<call> mine;
    for (const call& c : calls)
        if (c.stage == stage) mine.push_back(c);
    const char* name = progress_stage_name(stage);
    ASSERT_GE(mine.size(), 2u) << name;
    EXPECT_EQ(mine.front().done, 0u) << name;
    EXPECT_FALSE(mine.front().ended) << name;
    EXPECT_GE(mine.front().total, 1u) << name;
    for (std::size_t k = 1; k < mine.size(); ++k) {
        EXPECT_EQ(mine[k].total, mine.front().total) << name;
        // The end of a stage an exception stopped may repeat the last value.
        if (complete || k + 1 < mine.size())
            EXPECT_GT(mine[k].done, mine[k - 1].done) << name << " call " << k;
        else
            EXPECT_GE(mine[k].done, mine[k - 1].done) << name << " call " << k;
        EXPECT_EQ(mine[k].ended, k + 1 == mine.size()) << name << " call " << k;
    }
    if (complete)
        EXPECT_EQ(mine.back().done, mine.back().total) << name;
    else
        EXPECT_LT(mine.back().done, mine.back().total) << name;
}

class recording_listener : public progress_listener {
   public:
    void fraction(progress_stage stage, std::uint64_t done, std::uint64_t total,
                  bool ended) override {
        std::lock_guard<std::mutex> hold(mutex_);
        calls_.push_back({stage, done, total, ended});
    }
    std::vector<call> calls() {
        std::lock_guard<std::mutex> hold(mutex_);
        return calls_;
    }

   private:
    std::mutex mutex_;
    std::vector<call> calls_;
};

// A sink whose stages count into the counters given.
struct counting_sink final : progress_sink {
    explicit counting_sink(progress_counters& c) : c_(c) {}
    void note(std::string_view) override {}
    void now(std::string_view) override {}
    void warn(std::string_view) override {}
    progress_counters* counters() override { return &c_; }
    progress_counters& c_;
};

TEST(ProgressCounters, DeliverRisingFractionsEndingAtTheTotal) {
    recording_listener listener;
    progress_counters counters(listener, std::chrono::milliseconds(1));
    counting_sink sink(counters);
    {
        const stage_progress stage(sink, progress_stage::transform, 4000);
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t)
            workers.emplace_back([&] {
                for (int k = 0; k < 1000; ++k) {
                    stage.add(1);
                    if (k % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        for (std::thread& w : workers) w.join();
    }
    {
        // Counted past its total and ended: never beyond the total.
        const stage_progress stage(sink, progress_stage::save, 10);
        stage.add(25);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    try {
        const stage_progress stage(sink, progress_stage::craters, 100);
        stage.add(30);
        throw std::runtime_error("out of memory");
    } catch (const std::runtime_error&) {
    }
    // A stage of no work is not reported.
    { const stage_progress stage(sink, progress_stage::pictures, 0); }
    counters.stop();
    const std::vector<call> calls = listener.calls();
    expect_stage_calls(calls, progress_stage::transform, true);
    expect_stage_calls(calls, progress_stage::save, true);
    expect_stage_calls(calls, progress_stage::craters, false);
    EXPECT_EQ(calls.back().done, 30u);
    for (const call& c : calls) EXPECT_NE(c.stage, progress_stage::pictures);
}

// The work goes on while the listener is stuck in a call, and everything
// it missed reaches it, in order, once it returns.
TEST(ProgressCounters, NeverMakeTheWorkWaitForTheListener) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    struct stuck_listener : recording_listener {
        std::shared_future<void> until;
        void fraction(progress_stage stage, std::uint64_t done, std::uint64_t total,
                      bool ended) override {
            until.wait();
            recording_listener::fraction(stage, done, total, ended);
        }
    } listener;
    listener.until = released;
    progress_counters counters(listener, std::chrono::milliseconds(1));
    counting_sink sink(counters);
    for (const progress_stage s :
         {progress_stage::band_fill, progress_stage::transform, progress_stage::erosion}) {
        const stage_progress stage(sink, s, 8);
        for (int k = 0; k < 8; ++k) stage.add(1);
    }
    // Here only because nothing above waited for the listener.
    release.set_value();
    counters.stop();
    const std::vector<call> calls = listener.calls();
    ASSERT_EQ(calls.size(), 6u);
    const progress_stage order[] = {progress_stage::band_fill, progress_stage::transform,
                                    progress_stage::erosion};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(calls[2 * k].stage, order[k]);
        EXPECT_EQ(calls[2 * k].done, 0u);
        EXPECT_EQ(calls[2 * k + 1].stage, order[k]);
        EXPECT_EQ(calls[2 * k + 1].done, 8u);
        EXPECT_TRUE(calls[2 * k + 1].ended);
    }
}

TEST(ProgressCounters, StopCallingAListenerThatThrows) {
    struct throwing_listener : progress_listener {
        std::atomic<int> calls{0};
        void fraction(progress_stage, std::uint64_t, std::uint64_t, bool) override {
            ++calls;
            throw std::runtime_error("listener failed");
        }
        void tick() override {
            ++calls;
            throw std::runtime_error("listener failed");
        }
    } listener;
    progress_counters counters(listener, std::chrono::milliseconds(1));
    counting_sink sink(counters);
    for (int round = 0; round < 3; ++round) {
        const stage_progress stage(sink, progress_stage::save, 100);
        for (int k = 0; k < 100; ++k) stage.add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    counters.stop();
    EXPECT_EQ(listener.calls.load(), 1);
}

// ---- The library's callback ----

struct callback_record {
    std::mutex mutex;
    std::vector<call> calls;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> on_caller{false};
    std::thread::id caller = std::this_thread::get_id();

    std::function<void(progress_stage, std::uint64_t, std::uint64_t)> callback() {
        return [this](progress_stage stage, std::uint64_t done, std::uint64_t total) {
            if (inside.fetch_add(1) != 0) overlapped = true;
            if (std::this_thread::get_id() == caller) on_caller = true;
            {
                std::lock_guard<std::mutex> hold(mutex);
                calls.push_back({stage, done, total, done == total});
            }
            // A slow watcher: the field must not notice.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            inside.fetch_sub(1);
        };
    }
};

settings eroded_cratered(int n) {
    settings s;
    s.mesh_size = n;
    s.seed = 11;
    s.erode = erosion_options{};
    s.craters = true;
    return s;
}

TEST(FractionCallback, RisesToOneForEveryStageWithoutChangingTheField) {
    const settings s = eroded_cratered(512);
    run_options plain;
    plain.threads = 1;
    const result<field> reference = generate_field(s, plain);
    ASSERT_TRUE(reference);
    for (const int threads : {1, 4}) {
        callback_record record;
        run_options o;
        o.threads = threads;
        o.fraction = record.callback();
        const result<field> f = generate_field(s, o);
        ASSERT_TRUE(f);
        EXPECT_TRUE(f->samples == reference->samples) << threads << " threads";
        EXPECT_FALSE(record.overlapped);
        EXPECT_FALSE(record.on_caller);
        for (const progress_stage stage : {progress_stage::band_fill, progress_stage::transform,
                                           progress_stage::erosion, progress_stage::craters})
            expect_stage_calls(record.calls, stage, true);
    }
}

TEST(FractionCallback, ThatThrowsLeavesTheFieldAsItIs) {
    const settings s = eroded_cratered(256);
    const result<field> reference = generate_field(s);
    ASSERT_TRUE(reference);
    int calls = 0;
    run_options o;
    o.threads = 4;
    o.fraction = [&calls](progress_stage, std::uint64_t, std::uint64_t) {
        ++calls;
        throw std::runtime_error("watcher failed");
    };
    const result<field> f = generate_field(s, o);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->samples == reference->samples);
    EXPECT_EQ(calls, 1);
}

TEST(FractionCallback, ReportsTheSaveAndThePictures) {
    scratch_dir dir;
    settings s;
    s.mesh_size = 512;
    s.seed = 5;
    const result<field> f = generate_field(s);
    ASSERT_TRUE(f);
    s.format = file_format::png;
    s.name = (dir.path() / "f.png").string();
    s.preview_name = (dir.path() / "p.png").string();
    s.normals_name = (dir.path() / "n.png").string();
    for (const int threads : {1, 4}) {
        callback_record record;
        run_options o;
        o.threads = threads;
        o.fraction = record.callback();
        ASSERT_FALSE(write_field(*f, s, o));
        ASSERT_FALSE(write_pictures(*f, s, o));
        expect_stage_calls(record.calls, progress_stage::save, true);
        expect_stage_calls(record.calls, progress_stage::pictures, true);
    }
}

// ---- The program's line on a terminal ----

// A pseudo-terminal of 100 columns whose far side a child may write to. It
// passes the bytes through as written (no line ends turned into CR LF), so
// what arrives is what the program wrote.
class pseudo_terminal {
   public:
    pseudo_terminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        winsize w{};
        w.ws_col = 100;
        w.ws_row = 30;
        ioctl(master_, TIOCSWINSZ, &w);
        slave_name_ = ptsname(master_);
        slave_ = open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        if (slave_ < 0 || tcgetattr(slave_, &t) != 0) throw std::runtime_error("no terminal");
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tcsetattr(slave_, TCSANOW, &t);
    }
    ~pseudo_terminal() {
        close(slave_);
        close(master_);
    }
    int master() const { return master_; }
    const std::string& slave_name() const { return slave_name_; }

   private:
    int master_ = -1;
    int slave_ = -1;  // held open, so the settings stay
    std::string slave_name_;
};

enum class stderr_to { file, terminal, terminal_with_stdout };

struct terminal_run {
    std::string out;  // standard output, when a file
    std::string err;  // the terminal's bytes, or standard error's file
    int status = -1;
};

// Runs hevrit with args in cwd, standard output to a file (or with standard
// error) and standard error to a pseudo-terminal or a file, the
// environment plus extra.
terminal_run run_with_stderr(const std::vector<std::string>& args, const fs::path& cwd,
                             stderr_to where, const std::vector<std::string>& extra_env) {
    std::unique_ptr<pseudo_terminal> pty;
    if (where != stderr_to::file) pty = std::make_unique<pseudo_terminal>();
    static std::atomic<int> counter{0};
    const std::string tag = std::to_string(counter++);
    const fs::path out_path = cwd / ("stdout-" + tag);
    const fs::path err_path = cwd / ("stderr-" + tag);

    std::vector<std::string> argv_s = {hevrit_binary()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "HEVRIT_NO_PROGRESS=", 19) != 0) env_s.push_back(*e);
    env_s.insert(env_s.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (std::string& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (pty)
        posix_spawn_file_actions_addopen(&actions, 2, pty->slave_name().c_str(), O_RDWR | O_NOCTTY,
                                         0);
    else
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (where == stderr_to::terminal_with_stdout) posix_spawn_file_actions_adddup2(&actions, 2, 1);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start hevrit");

    terminal_run r;
    if (pty) {
        // Drained while the program runs, so its writes never block; a
        // terminal's master reads EIO once the last writer has gone, which
        // is only known after the child is waited for.
        std::atomic<bool> exited{false};
        std::thread reader([&] {
            char buf[4096];
            for (;;) {
                pollfd p{pty->master(), POLLIN, 0};
                const int ready = poll(&p, 1, 50);
                if (ready > 0) {
                    const ssize_t got = read(pty->master(), buf, sizeof buf);
                    if (got > 0) {
                        r.err.append(buf, static_cast<std::size_t>(got));
                        continue;
                    }
                    if (got < 0 && errno == EINTR) continue;
                    break;
                }
                if (exited) break;
            }
        });
        int st = 0;
        waitpid(pid, &st, 0);
        exited = true;
        reader.join();
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    } else {
        int st = 0;
        waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.err = read_file(err_path);
    }
    r.out = read_file(out_path);
    return r;
}

// An eroded mesh of 2048 on two threads with many craters: erosion and
// craters each run for a second or more, past the half second before the
// line is drawn, and the craters' dots come while it stands.
const std::vector<std::string> long_run = {"-m", "2048", "-s", "3",  "-erode", "-c",
                                           "16", "-th",  "2",  "-t", "r16"};

// The terminal's bytes without the line: each drawing between its save and
// restore of the cursor, and each erasure.
std::string without_line(std::string bytes) {
    for (std::size_t a = bytes.find("\0337"); a != std::string::npos; a = bytes.find("\0337")) {
        const std::size_t b = bytes.find("\0338", a);
        if (b == std::string::npos) return bytes + " (a drawing without its end)";
        bytes.erase(a, b + 2 - a);
    }
    for (std::size_t a = bytes.find("\033[K"); a != std::string::npos; a = bytes.find("\033[K"))
        bytes.erase(a, 3);
    return bytes;
}

// Whether every drawing of the line is erased before the next byte of
// text: the line never stands in the way of what the program prints.
bool erased_before_text(const std::string& bytes) {
    bool drawn = false;
    for (std::size_t at = 0; at < bytes.size();) {
        if (bytes.compare(at, 2, "\0337") == 0) {
            const std::size_t end = bytes.find("\0338", at);
            if (end == std::string::npos) return false;
            drawn = true;
            at = end + 2;
        } else if (bytes.compare(at, 3, "\033[K") == 0) {
            drawn = false;
            at += 3;
        } else {
            if (drawn) return false;
            ++at;
        }
    }
    return !drawn;
}

TEST(ProgressLineOnATerminal, IsDrawnAndErasedAndLeavesStandardOutputAsItWas) {
    scratch_dir dir;
    struct row {
        const char* what;
        std::vector<std::string> extra_args;
        stderr_to where;
        std::vector<std::string> env;
        bool drawn;
    };
    const std::vector<row> rows = {
        {"a terminal", {}, stderr_to::terminal, {}, true},
        {"a terminal shared with standard output", {}, stderr_to::terminal_with_stdout, {}, true},
        {"a terminal, HEVRIT_NO_PROGRESS=1",
         {},
         stderr_to::terminal,
         {"HEVRIT_NO_PROGRESS=1"},
         false},
        {"a terminal, -nobar", {"-nobar"}, stderr_to::terminal, {}, false},
        {"a file", {}, stderr_to::file, {}, false},
        {"a file, -bar", {"-bar"}, stderr_to::file, {}, true},
    };
    // The runs go side by side, each in a folder of its own; the reference
    // has standard error in a file.
    std::vector<std::unique_ptr<scratch_dir>> folders;
    std::vector<std::future<terminal_run>> runs;
    for (const row& r : rows) {
        folders.push_back(std::make_unique<scratch_dir>());
        std::vector<std::string> args = long_run;
        args.insert(args.end(), r.extra_args.begin(), r.extra_args.end());
        runs.push_back(std::async(std::launch::async, run_with_stderr, args, folders.back()->path(),
                                  r.where, r.env));
    }
    const terminal_run reference = run_with_stderr(long_run, dir.path(), stderr_to::file, {});
    ASSERT_EQ(reference.status, 0);
    EXPECT_EQ(reference.err, "");
    const std::string reference_file = read_file(dir.path() / "output.r16");
    ASSERT_FALSE(reference_file.empty());

    for (std::size_t k = 0; k < rows.size(); ++k) {
        const row& r = rows[k];
        const terminal_run got = runs[k].get();
        ASSERT_EQ(got.status, 0) << r.what;
        EXPECT_EQ(read_file(folders[k]->path() / "output.r16"), reference_file) << r.what;
        const bool shared = r.where == stderr_to::terminal_with_stdout;
        // Standard output, or what is left on the shared terminal once the
        // line is taken out: the reference's text, byte for byte (the echo
        // names the options given).
        const std::string out = shared ? without_line(got.err) : got.out;
        std::string expected_out = reference.out;
        if (!r.extra_args.empty()) {
            const std::size_t echo_end = out.find('\n');
            ASSERT_NE(echo_end, std::string::npos) << r.what;
            expected_out = out.substr(0, echo_end) + reference.out.substr(reference.out.find('\n'));
        }
        EXPECT_EQ(out, expected_out) << r.what;
        if (!r.drawn) {
            EXPECT_EQ(got.err, "") << r.what;
            continue;
        }
        // Drawn between a save and a restore of the cursor, and erased
        // after the last drawing: nothing of it is left on the line.
        EXPECT_NE(got.err.find("\0337 erosion ["), std::string::npos) << r.what;
        EXPECT_NE(got.err.find("% "), std::string::npos) << r.what;
        EXPECT_NE(got.err.find(" left"), std::string::npos) << r.what;
        const std::size_t last_draw = got.err.rfind("\0338");
        ASSERT_NE(last_draw, std::string::npos) << r.what;
        EXPECT_NE(got.err.find("\033[K", last_draw), std::string::npos) << r.what;
        EXPECT_TRUE(erased_before_text(got.err)) << r.what;
        // On the shared terminal the line goes beside the progress words.
        if (shared) {
            EXPECT_NE(got.err.find("eroding...\0337 erosion ["), std::string::npos);
        } else {
            EXPECT_EQ(without_line(got.err), "") << r.what;
        }
    }
}

}  // namespace
