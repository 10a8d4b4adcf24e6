// hevrit-mpi against hevrit: for several process counts, mesh sizes and
// option sets, every format's file from the distributed program must have
// the same console text and the same bytes as hevrit's. Also: the same bytes
// from run to run, failures that end every process with status 1, and a
// mesh that only fits when it is spread over several processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mpi_support.h"
#include "output/formats.h"
#include "test_support.h"

#ifndef HEVRIT_MPI_BINARY

TEST(Distributed, NeedsMpi) {
    GTEST_SKIP() << "hevrit-mpi was not built (MPI or FFTW's MPI library not found)";
}

#else

using namespace hevrit;

namespace {

struct mpi_case {
    int p;
    int n;
    std::vector<std::string> options;
    std::vector<file_format> types;
};

const std::vector<file_format> all_types = {file_format::tga, file_format::pgm, file_format::pg8,
                                            file_format::oct, file_format::mat, file_format::png};

const char* word_of(file_format type) {
    return format_of(type).word;
}

// Runs hevrit and hevrit-mpi with the same options and file name in two
// folders and compares console text and file bytes: both programs run the
// same one-dimensional transforms on the same lines, so they agree to the
// last bit.
void compare_with_hevrit(const mpi_case& c, file_format type) {
    scratch_dir one;
    scratch_dir many;
    std::vector<std::string> args = {"-mesh", std::to_string(c.n), "-type", word_of(type), "-name",
                                     "f"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::string what =
        "P=" + std::to_string(c.p) + " N=" + std::to_string(c.n) + " -type " + word_of(type);
    for (const std::string& o : c.options) what += " " + o;
    SCOPED_TRACE(what);

    const run_result want = run_hevrit(args, one.path());
    const run_result got = run_mpi(c.p, args, many.path());
    ASSERT_EQ(want.status, 0) << want.err;
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, want.err);

    const std::string a = read_file(one / "f");
    const std::string b = read_file(many / "f");
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(b.size(), a.size());
    const auto first_difference =
        static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
    EXPECT_EQ(first_difference, a.size()) << "the files differ from byte " << first_difference;
}

// Meshes of 64, 129 (odd: uneven slabs, filters that leave samples out) and
// 256, on 1 to 4 processes; with and without craters (wrapped and not),
// filters of every kind and the peak shift, which moves whole lines across
// the processes' share of the file. N = 19 prints the spectrum, which the
// processes hold in pieces; N = 3 on 4 processes leaves one without lines.
const mpi_case cases[] = {
    {1, 64, {"-seed", "7"}, all_types},
    {2, 129, {"-seed", "3", "-craters", "-peak", "0.3", "0.7"}, all_types},
    {3, 256, {"-seed", "5", "-lpfilter", "0.3", "2", "-bpfilter", "0.2", "3"}, all_types},
    {4,
     64,
     {"-seed", "11", "-craters", "2", "1", "1.5", "-hpfilter", "0.05", "2", "-peak", "1", "1"},
     all_types},
    {4,
     256,
     {"-seed", "9", "-craters", "-wrapoff", "-dim", "2.4", "-adim", "2.0", "0.5", "-limit", "-1",
      "1"},
     {file_format::tga, file_format::oct}},
    {3,
     129,
     {"-seed", "12", "-brfilter", "0.4", "2", "-peak", "0.5", "0.25"},
     {file_format::pgm, file_format::png}},
    {2,
     256,
     {"-seed", "13", "-craters", "1", "2", "3", "-peak", "0.9", "0.1"},
     {file_format::mat, file_format::pg8}},
    {3,
     64,
     {"-seed", "14", "-power", "1.0", "-craters", "-lpfilter", "0.2", "3"},
     {file_format::pgm}},
    // Craters wider than the mesh wrap onto themselves and spread over every
    // process's lines.
    {3, 64, {"-seed", "5", "-craters", "1", "1", "20"}, {file_format::pgm}},
    {4, 129, {"-seed", "6", "-craters", "3", "1", "8", "-peak", "0.1", "0.1"}, {file_format::tga}},
    // A crater that wraps round the mesh from a centre far from line 0
    // reaches the lines below its top edge too, on processes its square
    // alone would not name.
    {4, 128, {"-seed", "2", "-craters", "1", "1", "6"}, {file_format::mat}},
    // -edge: line N and position N repeat line 0 and position 0 of the
    // shifted field; line N comes from the process holding line 0.
    {3,
     65,
     {"-seed", "8", "-edge", "-peak", "0.7", "0.2"},
     {file_format::tga, file_format::pgm, file_format::pg8, file_format::oct, file_format::mat,
      file_format::png, file_format::r16}},
    {4, 64, {"-seed", "4", "-edge", "-craters"}, {file_format::r16, file_format::oct}},
    {4, 19, {"-seed", "4"}, {file_format::pgm}},
    {4, 3, {"-seed", "2", "-craters"}, {file_format::tga, file_format::oct}},
    {2, 1, {"-seed", "2"}, {file_format::pgm}},
    // -world: each process computes the coefficients of its own lines and
    // their conjugates; odd and even meshes, two bands, N = 19's print.
    {3,
     129,
     {"-seed", "5", "-world", "-dim", "2.2", "-adim", "2.6", "0.3", "-craters"},
     {file_format::tga}},
    {4, 64, {"-seed", "3", "-world", "-lpfilter", "0.3", "2"}, {file_format::pgm}},
    // A world's craters: their means summed line by line on the processes
    // holding the lines; wider than the mesh they reach samples twice, in
    // hevrit's order; without wrap they are cut at the border.
    {3, 64, {"-seed", "6", "-world", "-craters", "1", "1", "12"}, {file_format::mat}},
    {4, 40, {"-seed", "7", "-world", "-craters", "2", "1", "3", "-wrapoff"}, {file_format::mat}},
    {2, 19, {"-seed", "4", "-world"}, {file_format::pgm}},
};

TEST(Distributed, SameBytesAsHevrit) {
    for (const mpi_case& c : cases)
        for (const file_format type : c.types) compare_with_hevrit(c, type);
}

TEST(Distributed, SameBytesFromRunToRun) {
    scratch_dir first;
    scratch_dir second;
    const std::vector<std::string> args = {"-mesh", "129", "-seed", "21",  "-craters", "-peak",
                                           "0.4",   "0.6", "-type", "oct", "-name",    "f"};
    ASSERT_EQ(run_mpi(3, args, first.path()).status, 0);
    ASSERT_EQ(run_mpi(3, args, second.path()).status, 0);
    const std::string a = read_file(first / "f");
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(read_file(second / "f"), a);
}

// The preview and the normal map: rank 0 makes them from lines gathered
// from every process, and they are hevrit's bytes, with the peak shift, the
// shared edge, one-sided slopes and either green; a picture that cannot be
// written ends every process as in hevrit.
TEST(Distributed, SamePicturesAsHevrit) {
    const mpi_case picture_cases[] = {
        {3, 65, {"-seed", "8", "-edge", "-peak", "0.7", "0.2", "-water", "0.3"}, {}},
        {4, 64, {"-seed", "4", "-wrapoff", "-green", "dx", "-relief", "5", "-craters"}, {}},
        {2, 129, {"-seed", "3", "-craters", "-peak", "0.3", "0.7"}, {}},
        {4, 3, {"-seed", "2", "-edge"}, {}},
    };
    for (const mpi_case& c : picture_cases) {
        for (const char* type : {"tga", "png"}) {
            SCOPED_TRACE("P=" + std::to_string(c.p) + " N=" + std::to_string(c.n) + " " + type);
            scratch_dir one;
            scratch_dir many;
            std::vector<std::string> args = {
                "-mesh", std::to_string(c.n), "-type", type,       "-name",
                "f",     "-preview",          "p.png", "-normals", "n.png"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            const run_result want = run_hevrit(args, one.path());
            const run_result got = run_mpi(c.p, args, many.path());
            ASSERT_EQ(want.status, 0) << want.err;
            ASSERT_EQ(got.status, 0) << got.err;
            EXPECT_EQ(got.out, want.out);
            for (const char* name : {"f", "p.png", "n.png"}) {
                const std::string a = read_file(one / name);
                EXPECT_FALSE(a.empty()) << name;
                EXPECT_TRUE(read_file(many / name) == a) << name;
            }
        }
    }
    scratch_dir one;
    scratch_dir many;
    const std::vector<std::string> args = {"-mesh", "64", "-seed",    "1",
                                           "-name", "f",  "-normals", "no/such/folder/n.png"};
    const run_result want = run_hevrit(args, one.path());
    const run_result got = run_mpi(3, args, many.path());
    EXPECT_EQ(want.status, 1);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, want.out);
    EXPECT_NE(got.err.find(want.err), std::string::npos) << got.err;
    EXPECT_EQ(names_in(many.path()), std::vector<std::string>{"f"});
}

// Failures end every process with status 1 and the message hevrit gives,
// printed once, and leave no file.
TEST(Distributed, FailuresEndEveryProcess) {
    struct failure_case {
        const char* what;
        std::vector<std::string> args;
    };
    const failure_case failures[] = {
        {"unknown option", {"-bogus"}},
        {"rule broken", {"-mesh", "0"}},
        {"seed out of range", {"-seed", "-2147483648", "-name", "f"}},
        {"file cannot be opened", {"-mesh", "32", "-seed", "1", "-name", "no/such/folder/f"}},
        {"filter pole", {"-mesh", "32", "-seed", "1", "-lpfilter", "-0.5", "3", "-name", "f"}},
    };
    for (const failure_case& c : failures) {
        SCOPED_TRACE(c.what);
        scratch_dir one;
        scratch_dir many;
        const run_result want = run_hevrit(c.args, one.path());
        const run_result got = run_mpi(3, c.args, many.path());
        EXPECT_EQ(want.status, 1);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, want.out);
        // The launcher adds its own report of the failed job on standard
        // error; hevrit's message must be there, once.
        if (!want.err.empty()) {
            const std::size_t at = got.err.find(want.err);
            EXPECT_NE(at, std::string::npos) << got.err;
            if (at != std::string::npos) {
                EXPECT_EQ(got.err.find(want.err, at + 1), std::string::npos);
            }
        }
        EXPECT_FALSE(std::filesystem::exists(many / "f"));
        EXPECT_TRUE(std::filesystem::is_empty(many.path()));
    }
}

// A mesh of 8192 x 8192 (512 MiB) under a limit of 449 MiB of address
// space per process: one process cannot hold it, four hold a quarter each
// with FFTW's working space beside it. Open MPI itself takes about 150 MiB
// of address space per process.
TEST(Distributed, FourProcessesHoldWhatOneCannot) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
    constexpr long limit_kib = 330000;
    const std::vector<std::string> args = {"-mesh", "8192", "-seed", "1", "-name", "f"};
    scratch_dir one;
    const run_result alone = run_mpi(1, args, one.path(), memory_limit(limit_kib));
    EXPECT_EQ(alone.status, 1);
    EXPECT_NE(alone.err.find("Cannot allocate 8192 x 8192 result array"), std::string::npos)
        << alone.err;
    EXPECT_FALSE(std::filesystem::exists(one / "f"));

    scratch_dir four;
    const run_result spread = run_mpi(4, args, four.path(), memory_limit(limit_kib));
    ASSERT_EQ(spread.status, 0) << spread.err;
    EXPECT_NE(spread.out.find("file written\n"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(four / "f"), 18u + 3u * 8192u * 8192u);
#endif
}

// Rank 0 draws the progress line of the whole job (here forced on, with
// standard error a pipe): the craters of a 4096 mesh take seconds on three
// processes. The text on standard output and the file stay as they are.
TEST(Distributed, ProgressLineLeavesTheTextAndTheFile) {
    const std::vector<std::string> args = {"-m", "4096", "-s", "1", "-c", "4", "-t", "r16"};
    std::vector<std::string> with_line = args;
    with_line.push_back("-bar");
    std::vector<std::string> without = args;
    without.push_back("-nobar");
    scratch_dir a;
    scratch_dir b;
    const run_result drawn = run_mpi(3, with_line, a.path());
    const run_result plain = run_mpi(3, without, b.path());
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(drawn.out, plain.out);
    EXPECT_EQ(read_file(a / "output.r16"), read_file(b / "output.r16"));
    EXPECT_EQ(plain.err, "");
    EXPECT_NE(drawn.err.find("\0337 craters ["), std::string::npos) << drawn.err;
    // Erased after its last drawing.
    const std::size_t last = drawn.err.rfind("\0338");
    ASSERT_NE(last, std::string::npos);
    EXPECT_NE(drawn.err.find("\033[K", last), std::string::npos);
}

}  // namespace

#endif
