// How a save fails: a name that cannot be opened, a full device, a file
// system that refuses more bytes, a signal or an exit in the middle. The
// old file under the name survives, no temporary file is left, and the run
// ends with status 1 and a message.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "output/formats.h"
#include "output/output_file.h"
#include "output/save.h"
#include "output_fixture.h"
#include "run/temp_guard.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Incompressible samples, so even a PNG is bigger than the write buffer.
field_mesh noise_mesh(int n) {
    field_mesh m;
    m.allocate(n);
    std::uint32_t s = 12345;
    for (std::size_t k = 0; k < static_cast<std::size_t>(n) * static_cast<std::size_t>(n); ++k) {
        s = s * 1664525u + 1013904223u;
        m.height(k) = static_cast<float>(s >> 8) / 16777216.0f;
    }
    return m;
}

// Makes every write past limit bytes fail with EFBIG, as a full or
// quota-limited file system would, instead of killing the process.
void limit_file_size(rlim_t limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit r{limit, limit};
    setrlimit(RLIMIT_FSIZE, &r);
}

// Saves, then ends the process as the program would: the error's text on
// standard error and its status. For checks that need a process of their
// own (limits, another user).
[[noreturn]] void save_and_exit(const field_mesh& m, const output_case& oc) {
    const status st = save(m, oc);
    if (st) std::fputs(st->text().c_str(), stderr);
    std::exit(st ? st->status : 0);
}

TEST(SaveFailure, MissingFolderIsNotOpened) {
    scratch_dir dir;
    for (const format_info& format : formats) {
        const field_mesh m = fixture_mesh(4);
        const status st = save(m, set_output(4, format.code, dir / "no-such-folder" / "f"));
        ASSERT_TRUE(st) << format.word;
        EXPECT_EQ(st->text(), "Couldn't open output file\n") << format.word;
        EXPECT_EQ(st->parts[0].to, stream::out) << format.word;
        EXPECT_EQ(st->status, 1);
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(SaveFailure, FullDeviceIsReported) {
    // Small files fail when the buffer is written out at the end, large ones
    // in the middle of the lines; for PNG the library reports first. The
    // same when the lines are encoded on several threads.
    worker_pool four(4);
    for (worker_pool* pool : {static_cast<worker_pool*>(nullptr), &four})
        for (const format_info& format : formats) {
            for (int n : {4, 1024}) {
                SCOPED_TRACE(pool ? "4 threads" : "no pool");
                const field_mesh m = noise_mesh(n);
                recording_sink progress;
                const status st = save(m, set_output(n, format.code, "/dev/full"), &progress, pool);
                ASSERT_TRUE(st) << format.word << " " << n;
                EXPECT_EQ(st->text(), "Couldn't write output file: No space left on device\n")
                    << format.word << " " << n;
                // The libraries that write a large picture as they go say so first.
                std::string library_says;
                if (n > 4 && format.code == file_format::png)
                    library_says = "libpng error: Write Error\n";
                if (format.code == file_format::tif)
                    library_says =
                        n > 4 ? "libtiff error: TIFFAppendToStrip: Write error at scanline 256\n"
                              : "libtiff error: /dev/full: Error writing TIFF header\n";
                if (n > 4 && format.code == file_format::exr)
                    library_says =
                        "OpenEXR error: Failed to write pixel data to image file \"/dev/full\". "
                        "the file cannot be written\n";
                EXPECT_EQ(progress.err, library_says) << format.word << " " << n;
                EXPECT_EQ(st->parts[0].to, stream::err);
                EXPECT_EQ(progress.out, "saving...") << format.word << " " << n;
            }
        }
}

using SaveFailureDeathTest = testing::Test;

TEST_F(SaveFailureDeathTest, OldFileSurvivesAFailedSave) {
    for (const format_info& format : formats) {
        for (int n : {64, 1024}) {
            scratch_dir dir;
            const fs::path path = dir / "terrain";
            write_text(path, "the previous terrain");
            const output_case oc = set_output(n, format.code, path);
            const field_mesh m = noise_mesh(n);
            EXPECT_EXIT(
                {
                    limit_file_size(1000);
                    save_and_exit(m, oc);
                },
                testing::ExitedWithCode(1), "Couldn't write output file: File too large\n")
                << format.word << " " << n;
            EXPECT_EQ(read_file(path), "the previous terrain");
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"terrain"});
        }
    }
}

TEST_F(SaveFailureDeathTest, FileWithoutWritePermissionIsNotReplaced) {
    // The folder lets anyone create files; the file itself is read-only.
    scratch_dir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path path = dir / "kept.tga";
    write_text(path, "read-only terrain");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const output_case oc = set_output(4, file_format::tga, path);
    const field_mesh m = fixture_mesh(4);
    EXPECT_EXIT(
        {
            // Root may write anything; try as an ordinary user.
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::exit(2);
            save_and_exit(m, oc);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file(path), "read-only terrain");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"kept.tga"});
}

TEST(SaveTarget, ReplacesAnOldFileWithNothingLeftOver) {
    scratch_dir dir;
    const fs::path path = dir / "f.tga";
    write_text(path, std::string(100000, 'x'));
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    const output_case oc = set_output(8, file_format::tga, path);
    const mode_t old_mask = umask(027);
    ASSERT_FALSE(save(fixture_mesh(8), oc));
    umask(old_mask);
    EXPECT_EQ(read_file(path).size(), 18u + 3 * 64);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f.tga"});
    // The permissions of a file created now, not those of the temporary.
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(SaveTarget, ThroughASymbolicLinkTheLinkStays) {
    scratch_dir dir;
    fs::create_directory(dir / "real");
    write_text(dir / "real" / "f.mat", "old");
    fs::create_symlink(dir / "real" / "f.mat", dir / "link.mat");
    ASSERT_FALSE(save(fixture_mesh(3), set_output(3, file_format::mat, dir / "link.mat")));
    EXPECT_TRUE(fs::is_symlink(dir / "link.mat"));
    EXPECT_EQ(read_file(dir / "real" / "f.mat").size(), 25u + 4 * 9);
    EXPECT_EQ(names_in(dir / "real"), std::vector<std::string>{"f.mat"});
}

TEST(SaveTarget, PipeIsWrittenDirectly) {
    scratch_dir dir;
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = read_file(fifo); });
    ASSERT_FALSE(save(fixture_mesh(16), set_output(16, file_format::tga, fifo)));
    reader.join();
    EXPECT_EQ(got.size(), 18u + 3 * 256);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"pipe"});
}

using OutputFileDeathTest = testing::Test;

TEST_F(OutputFileDeathTest, TemporaryFileGoesWithTheProcess) {
    scratch_dir dir;
    const std::string name = (dir / "f").string();
    EXPECT_EXIT(
        {
            signal_temp_guard guard;
            auto f = output_file::open(name, &guard);
            f->write("partial", 7);
            f->room(output_file::buffer_size);  // pushes the bytes to the file
            std::exit(3);
        },
        testing::ExitedWithCode(3), "");
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EXIT(
            {
                signal_temp_guard guard;
                auto f = output_file::open(name, &guard);
                f->write("partial", 7);
                std::raise(sig);
            },
            testing::KilledBySignal(sig), "")
            << sig;
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// Several files at once (a field and its pictures), one of them already
// done: the others' temporary files go with the process, the one done
// stays; its own removal from the watch leaves the others watched.
TEST_F(OutputFileDeathTest, EveryTemporaryFileGoesWithTheProcess) {
    scratch_dir dir;
    auto three_files_one_done = [&](int sig) {
        signal_temp_guard guard;
        auto a = output_file::open((dir / "a").string(), &guard);
        auto b = output_file::open((dir / "b").string(), &guard);
        auto c = output_file::open((dir / "c").string(), &guard);
        for (auto* f : {a.get(), b.get(), c.get()}) f->write("partial", 7);
        b->commit();
        if (sig != 0) std::raise(sig);
        std::exit(3);
    };
    EXPECT_EXIT(three_files_one_done(0), testing::ExitedWithCode(3), "");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"b"});
    fs::remove(dir / "b");
    EXPECT_EXIT(three_files_one_done(SIGTERM), testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"b"});
}

TEST(OutputFile, NothingAppearsUnderTheNameBeforeCommit) {
    scratch_dir dir;
    const fs::path path = dir / "f";
    auto f = output_file::open(path.string());
    ASSERT_TRUE(f);
    f->write("abc", 3);
    EXPECT_FALSE(fs::exists(path));
    ASSERT_TRUE(f->commit());
    EXPECT_EQ(read_file(path), "abc");
    f = output_file::open(path.string());
    f->write("new", 3);
    f->discard();
    EXPECT_EQ(read_file(path), "abc");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f"});
}

}  // namespace

namespace {

// The whole program: what the console shows around a save.
struct program_case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* out_contains;
    const char* err_contains;
    bool file_expected;  // "f" in the folder after the run
};

TEST(SaveRun, ConsoleAndStatus) {
    const program_case cases[] = {
        {"written",
         {"-mesh", "16", "-seed", "3", "-name", "f"},
         0,
         "saving...file written\n",
         "",
         true},
        {"missing folder",
         {"-mesh", "16", "-seed", "3", "-name", "nowhere/f"},
         1,
         "saving...Couldn't open output file\n",
         "",
         false},
        {"full device",
         {"-mesh", "16", "-seed", "3", "-name", "/dev/full"},
         1,
         "saving...",
         "Couldn't write output file: No space left on device\n",
         false},
        {"full device, PNG",
         {"-mesh", "1024", "-seed", "3", "-type", "png", "-name", "/dev/full"},
         1,
         "saving...",
         "libpng error: Write Error\nCouldn't write output file: No space left on device\n",
         false},
    };
    for (const program_case& c : cases) {
        scratch_dir dir;
        const run_result r = run_hevrit(c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_NE(r.out.find(c.out_contains), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_NE(r.err.find(c.err_contains), std::string::npos) << c.what << "\n" << r.err;
        if (c.status != 0) {
            EXPECT_EQ(r.out.find("file written"), std::string::npos) << c.what;
        }
        EXPECT_EQ(names_in(dir.path()),
                  c.file_expected ? std::vector<std::string>{"f"} : std::vector<std::string>{})
            << c.what;
    }
}

TEST(SaveRun, DefaultRunWritesTheDefaultFile) {
    scratch_dir dir;
    const run_result r = run_hevrit({"-seed", "5"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir / "output.tga").size(), 18u + 3 * 128 * 128);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"output.tga"});
}

}  // namespace
