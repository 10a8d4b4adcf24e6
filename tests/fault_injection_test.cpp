// Faults from outside the program, forced on whole runs: a full device,
// places that cannot be written even by root, a folder an ordinary user may
// not write, a read-only file system, a limit on the address space, a limit
// on the file size, and signals in the middle of the save. Every run must
// end with a message and status 1 (or be ended by the signal sent), never
// leave a file under the output name that is not complete, and leave an
// older file under that name byte for byte as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "heightfield_check.h"
#include "process_control.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto deadline = 120s;

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A write failure's report: the library's own line, for the formats a
// library writes, then the program's.
bool is_write_failure(const std::string& err, const std::string& reason) {
    const std::string line = "Couldn't write output file: " + reason + "\n";
    if (err == line) return true;
    if (!ends_with(err, line)) return false;
    const std::string first = err.substr(0, err.size() - line.size());
    return (first.rfind("libpng error: ", 0) == 0 || first.rfind("libtiff error: ", 0) == 0) &&
           first.find('\n') == first.size() - 1;
}

run_result run_argv(const std::vector<std::string>& argv, const fs::path& cwd) {
    bool timed_out = false;
    run_result r = run_with_deadline(argv, cwd, deadline, timed_out);
    EXPECT_FALSE(timed_out) << argv.back();
    return r;
}

// hevrit run by sh after the given shell commands (limits, traps).
run_result run_after_shell(const std::string& setup, const std::vector<std::string>& args,
                           const fs::path& cwd) {
    std::vector<std::string> argv{"sh", "-c", setup + "; exec \"$0\" \"$@\"", hevrit_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_argv(argv, cwd);
}

const std::vector<std::string> type_words = {"tga", "pgm", "pg8", "oct",
                                             "mat", "png", "r16", "tif"};

const std::string old_content = "the previous terrain, which must survive a failed save\n";

TEST(WriteFaults, FullDeviceInEveryFormat) {
    // 16 fails when the last buffer is written out, 1024 in the middle of
    // the lines (for PNG and TIFF inside the library, which reports first).
    scratch_dir dir;
    for (const std::string& type : type_words) {
        for (const char* mesh : {"16", "1024"}) {
            const run_result r = run_hevrit(
                {"-mesh", mesh, "-seed", "3", "-type", type, "-name", "/dev/full"}, dir.path());
            EXPECT_EQ(r.status, 1) << type << " " << mesh;
            EXPECT_TRUE(is_write_failure(r.err, "No space left on device"))
                << type << " " << mesh << ": " << r.err;
            EXPECT_TRUE(ends_with(r.out, "saving...")) << type << " " << mesh;
        }
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// A name whose folder refuses a new file, whoever asks.
TEST(WriteFaults, PlacesNoFileCanBeMadeIn) {
    scratch_dir dir;
    write_text(dir / "plain", old_content);
    const char* const names[] = {
        "nowhere/f.tga",          // a missing folder
        "plain/f.tga",            // a folder that is a file
        "/proc/hevrit-test.tga",  // a file system without files to create
    };
    for (const char* name : names) {
        const run_result r = run_hevrit({"-mesh", "8", "-seed", "1", "-name", name}, dir.path());
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_TRUE(ends_with(r.out, "saving...Couldn't open output file\n")) << name << r.out;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"plain"}) << name;
        EXPECT_EQ(read_file(dir / "plain"), old_content) << name;
    }
}

// Root ignores a folder's permissions, so the run is made as nobody.
TEST(WriteFaults, FolderTheUserMayNotWrite) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    scratch_dir dir;
    // A copy of the program in a folder every user may enter, so that the
    // build folder's own permissions (a home folder of 0700, say) cannot
    // keep nobody from running it.
    scratch_dir program_dir;
    const fs::path program = program_dir / "hevrit";
    fs::copy_file(hevrit_binary(), program);
    fs::permissions(program_dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read |
                                            fs::perms::others_exec);
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    const std::vector<std::string> as_nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                                "--clear-groups", program.string()};
    auto run_as_nobody = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = as_nobody;
        argv.insert(argv.end(), args.begin(), args.end());
        return run_argv(argv, dir.path());
    };
    const run_result probe = run_as_nobody({"-version"});
    ASSERT_EQ(probe.err.rfind("hevrit v1.2b", 0), 0u)
        << "the program could not be run as nobody: " << probe.err;

    // The folder is root's, 0755; the old file is root's, 0644.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    write_text(dir / "old.tga", old_content);
    for (const char* name : {"old.tga", "new.tga"}) {
        const run_result r = run_as_nobody({"-mesh", "8", "-seed", "1", "-name", name});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_TRUE(ends_with(r.out, "saving...Couldn't open output file\n")) << name << r.out;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"old.tga"}) << name;
        EXPECT_EQ(read_file(dir / "old.tga"), old_content) << name;
    }
}

// A folder mounted read-only in a mount namespace of the run's own: the one
// refusal root cannot override.
TEST(WriteFaults, ReadOnlyFileSystem) {
    scratch_dir dir;
    write_text(dir / "old.tga", old_content);
    const std::string setup =
        "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && cd \"$1\" && "
        "echo mounted && exec \"$2\" -mesh 8 -seed 1 -name \"$3\"";
    for (const char* name : {"old.tga", "new.tga"}) {
        const run_result r = run_argv(
            {"unshare", "-m", "sh", "-c", setup, "sh", dir.path().string(), hevrit_binary(), name},
            dir.path());
        if (r.out.rfind("mounted\n", 0) != 0)
            GTEST_SKIP() << "no read-only mount can be made here: " << r.err;
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_TRUE(ends_with(r.out, "saving...Couldn't open output file\n")) << name << r.out;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"old.tga"}) << name;
        EXPECT_EQ(read_file(dir / "old.tga"), old_content) << name;
    }
}

// A file system that takes no more bytes, on a regular file: a file-size
// limit makes every write past it fail (the signal it would raise is
// ignored, as a program running under such a limit would find it).
TEST(WriteFaults, FailedWriteKeepsTheOldFile) {
    for (const std::string& type : type_words) {
        scratch_dir dir;
        write_text(dir / "f", old_content);
        // 64 blocks of 512 bytes: far less than any 256 x 256 field.
        const run_result r = run_after_shell(
            "trap '' XFSZ; ulimit -f 64",
            {"-mesh", "256", "-seed", "2", "-type", type, "-name", "f"}, dir.path());
        EXPECT_EQ(r.status, 1) << type;
        EXPECT_TRUE(is_write_failure(r.err, "File too large")) << type << ": " << r.err;
        EXPECT_EQ(r.out.find("file written"), std::string::npos) << type;
        EXPECT_EQ(read_file(dir / "f"), old_content) << type;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f"}) << type;
    }
}

// An address-space limit of 256 MiB against a mesh of 512 MiB.
TEST(MemoryFaults, MeshBeyondTheAddressSpace) {
    if (built_with_asan)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit";
    scratch_dir dir;
    write_text(dir / "output.tga", old_content);
    const run_result r =
        run_after_shell("ulimit -v 262144", {"-mesh", "8192", "-seed", "1"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "Cannot allocate 8192 x 8192 result array (536870920 bytes).\n");
    EXPECT_NE(r.out.find("-seed 1\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Success allocating"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir / "output.tga"), old_content);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"output.tga"});
}

// Limits from below the mesh to well above it, in steps of half a MiB: the
// mesh, then the buffers of the stages after it, then nothing fails. Every
// run ends with a file or with an allocation message and status 1, never
// with an abort.
// With craters on four threads one thread draws the craters while the others
// stamp them: memory that runs out on either side ends the run the same way.
struct sweep_case {
    int threads;
    bool craters;
    int top_kib;  // a limit at which the run is sure to be written
};

class AddressSpaceSweep : public testing::TestWithParam<sweep_case> {};

TEST_P(AddressSpaceSweep, EveryLimitEndsCleanly) {
    if (built_with_asan)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit";
    const std::string threads = std::to_string(GetParam().threads);
    std::vector<std::string> args = {"-mesh",    "1024",  "-seed", "4",
                                     "-threads", threads, "-name", "f.tga"};
    if (GetParam().craters) args.push_back("-craters");
    scratch_dir dir;
    int mesh_refused = 0;
    int later_refused = 0;
    int written = 0;
    for (int kib = 10240; kib <= GetParam().top_kib; kib += 512) {
        for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
        const run_result r = run_after_shell("ulimit -v " + std::to_string(kib), args, dir.path());
        const std::string at = std::to_string(kib) + " KiB";
        // Below what the loader needs, the program never starts (the
        // loader says so, or that it had no room for the first thread's
        // storage or for its table of the loaded objects). Just above
        // it the libraries load but the C++ runtime cannot take its first
        // memory, before main, and ends the process at its first exception;
        // where that narrow band lies moves with the size of the program.
        if (r.status == 127 &&
            (r.err.find("error while loading shared libraries") != std::string::npos ||
             r.err.find("cannot allocate TLS data structures") != std::string::npos ||
             r.err.find("cannot allocate memory for find-object data") != std::string::npos))
            continue;
        if (r.signal == SIGABRT && r.out.empty() &&
            r.err == "terminate called without an active exception\n")
            continue;
        ASSERT_EQ(r.signal, 0) << at << ": " << r.err;
        if (r.status == 0) {
            ++written;
            std::string format;
            EXPECT_EQ(check_heightfield(dir / "f.tga", 1024, format), "") << at;
            continue;
        }
        EXPECT_EQ(r.status, 1) << at << ": " << r.err;
        if (r.err == "Cannot allocate 1024 x 1024 result array (8388616 bytes).\n")
            ++mesh_refused;
        else if (r.err == "Could not allocate memory.\n")
            ++later_refused;
        else
            ADD_FAILURE() << at << ": " << r.err;
        EXPECT_TRUE(names_in(dir.path()).empty()) << at;
    }
    // The sweep must have crossed both edges, or it tested nothing.
    EXPECT_GT(mesh_refused, 0);
    EXPECT_GT(written, 0);
    std::printf("threads %s: %d refused at the mesh, %d later, %d written\n", threads.c_str(),
                mesh_refused, later_refused, written);
}

INSTANTIATE_TEST_SUITE_P(Threads, AddressSpaceSweep,
                         testing::Values(sweep_case{1, false, 40960}, sweep_case{2, false, 40960},
                                         sweep_case{4, true, 81920}),
                         [](const testing::TestParamInfo<sweep_case>& param_info) {
                             const sweep_case& c = param_info.param;
                             if (c.craters) return std::string("FourThreadsWithCraters");
                             return c.threads == 1 ? std::string("OneThread")
                                                   : std::string("TwoThreads");
                         });

// Signals during the save of a large text matrix (33 MB), sent once the
// temporary file holds part of it. A catchable signal removes the temporary
// file and ends the run as the signal would; SIGKILL cannot be caught, so
// its temporary file stays, but never under the output name.
struct signal_case {
    int sig;
    bool old_file;
};

void PrintTo(const signal_case& c, std::ostream* os) {
    *os << "signal " << c.sig << (c.old_file ? " over an old file" : " to a new file");
}

class SignalDuringSave : public testing::TestWithParam<signal_case> {};

TEST_P(SignalDuringSave, LeavesNoPartialFile) {
    const signal_case c = GetParam();
    scratch_dir dir;
    const std::string name = "f.oct";
    if (c.old_file) write_text(dir / name, old_content);
    const std::vector<std::string> before = names_in(dir.path());

    running_process p(
        {hevrit_binary(), "-mesh", "2048", "-type", "oct", "-seed", "9", "-name", name},
        dir.path());
    ASSERT_TRUE(p.wait_for_output("saving...", deadline)) << p.out_so_far();
    // The signal is sent once the temporary file holds some of the field.
    auto temp_written = [&] {
        for (const std::string& n : names_in(dir.path())) {
            std::error_code ec;
            if (n.rfind("." + name + ".", 0) == 0 && fs::file_size(dir / n, ec) > 0 && !ec)
                return true;
        }
        return false;
    };
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (!temp_written() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(200us);
    p.send(c.sig);
    const run_result r = p.finish(deadline);
    ASSERT_FALSE(p.timed_out);

    if (r.status == 0) {
        // The save was done before the signal came: the file is complete.
        std::string format;
        EXPECT_EQ(check_heightfield(dir / name, 2048, format), "");
        return;
    }
    EXPECT_EQ(r.signal, c.sig) << "status " << r.status << " " << r.err;
    EXPECT_EQ(r.out.find("file written"), std::string::npos);
    if (c.old_file)
        EXPECT_EQ(read_file(dir / name), old_content);
    else
        EXPECT_FALSE(fs::exists(dir / name));
    std::vector<std::string> left;
    for (const std::string& n : names_in(dir.path()))
        if (std::find(before.begin(), before.end(), n) == before.end()) left.push_back(n);
    if (c.sig == SIGKILL) {
        ASSERT_LE(left.size(), 1u);
        if (!left.empty()) {
            EXPECT_EQ(left[0].rfind("." + name + ".", 0), 0u) << left[0];
            std::printf("after SIGKILL the temporary file %s remains (%ju bytes)\n",
                        left[0].c_str(), static_cast<std::uintmax_t>(fs::file_size(dir / left[0])));
        }
    } else {
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringSave,
                         testing::Values(signal_case{SIGKILL, true}, signal_case{SIGKILL, false},
                                         signal_case{SIGINT, true}, signal_case{SIGINT, false},
                                         signal_case{SIGTERM, true}, signal_case{SIGHUP, false}),
                         [](const testing::TestParamInfo<signal_case>& param_info) {
                             const char* name = param_info.param.sig == SIGKILL   ? "Kill"
                                                : param_info.param.sig == SIGINT  ? "Int"
                                                : param_info.param.sig == SIGTERM ? "Term"
                                                                                  : "Hup";
                             return std::string(name) +
                                    (param_info.param.old_file ? "OverOldFile" : "NewFile");
                         });

}  // namespace
