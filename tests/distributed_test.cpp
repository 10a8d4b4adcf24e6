// hevrit-mpi against hevrit: for several process counts, mesh sizes and
// option sets, every format's file from the distributed program must have
// the same console text and the same header as hevrit's, and samples equal
// up to the rounding of the distributed transform. Also: the same bytes from
// run to run, failures that end every process with status 1, and a mesh
// that only fits when it is spread over several processes.
#include <gtest/gtest.h>
#include <png.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "output/formats.h"
#include "run/params.h"
#include "test_support.h"

#ifndef HEVRIT_MPI_BINARY

TEST(Distributed, NeedsMpi) {
    GTEST_SKIP() << "hevrit-mpi was not built (MPI or FFTW's MPI library not found)";
}

#else

namespace {

// Runs hevrit-mpi on p processes in cwd, optionally each under a virtual
// memory limit in KiB. The launch options are for a test machine: root, and
// more processes than cores. Leak checking is off for the processes: Open
// MPI's plug-ins are unloaded before the sanitizer looks and their memory
// cannot be told from ours.
run_result run_mpi(int p, const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   long limit_kib = 0) {
    std::vector<std::string> argv = {"env",
                                     "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0",
                                     "timeout",
                                     "300",
                                     HEVRIT_MPIEXEC,
                                     "--allow-run-as-root",
                                     "--oversubscribe",
                                     "--mca",
                                     "btl",
                                     "self,vader",
                                     "-np",
                                     std::to_string(p)};
    std::string program = HEVRIT_MPI_BINARY;
    if (limit_kib > 0) {
        // The limit applies to each process, not to the launcher.
        std::string command = "ulimit -v " + std::to_string(limit_kib) + " && exec \"$0\"";
        for (std::size_t i = 0; i < args.size(); ++i)
            command += " \"$" + std::to_string(i + 1) + "\"";
        argv.insert(argv.end(), {"bash", "-c", command, program});
    } else {
        argv.push_back(program);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, cwd);
}

// A file split into what must be equal (the header, and for PNG the chunk
// sequence and header chunks) and what may differ by rounding (the
// samples), with the sample count of every text line.
struct split_file {
    std::string header;
    std::vector<double> samples;
    std::vector<std::size_t> line_counts;
    std::string error;
};

std::uint32_t be32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// The header of a PGM: everything up to and including the line of the
// maximum value, the second line that is not a comment after the magic.
std::size_t pgm_header_end(const std::string& s) {
    std::size_t at = 0;
    int numbers = 0;
    while (at < s.size()) {
        const std::size_t end = s.find('\n', at);
        if (end == std::string::npos) return s.size();
        const bool skip = at == 0 || s[at] == '#';
        at = end + 1;
        if (!skip && ++numbers == 2) return at;
    }
    return at;
}

void split_text(const std::string& body, split_file& f) {
    std::istringstream in(body);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        double v = 0;
        std::size_t count = 0;
        while (words >> v) {
            f.samples.push_back(v);
            ++count;
        }
        f.line_counts.push_back(count);
    }
}

split_file split_png(const std::filesystem::path& path, const std::string& s) {
    split_file f;
    // The chunk sequence with every chunk's data but the image data's.
    for (std::size_t at = 8; at + 12 <= s.size();) {
        const std::uint32_t len = be32(s, at);
        const std::string type = s.substr(at + 4, 4);
        if (type != "IDAT")
            f.header += type + s.substr(at + 8, len);
        else if (f.header.size() < 4 || f.header.substr(f.header.size() - 4) != "IDAT")
            f.header += type;
        at += 12 + len;
    }
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        f.error = "cannot open";
        return f;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(in);
        f.error = "libpng failed";
        return f;
    }
    png_init_io(png, in);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    row.resize(png_get_rowbytes(png, info));
    for (png_uint_32 y = 0; y < h; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (png_uint_32 x = 0; x < w; ++x)
            f.samples.push_back(row[2 * x] * 256.0 + row[2 * x + 1]);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    return f;
}

split_file split(int type, const std::filesystem::path& path) {
    const std::string s = read_file(path);
    split_file f;
    switch (type) {
        case type_tga:
            f.header = s.substr(0, 18);
            for (std::size_t at = 18; at + 3 <= s.size(); at += 3)
                f.samples.push_back(static_cast<unsigned char>(s[at + 2]) * 256.0 +
                                    static_cast<unsigned char>(s[at + 1]) +
                                    65536.0 * static_cast<unsigned char>(s[at]));
            break;
        case type_pg8: {
            const std::size_t end = pgm_header_end(s);
            f.header = s.substr(0, end);
            for (std::size_t at = end; at < s.size(); ++at)
                f.samples.push_back(static_cast<unsigned char>(s[at]));
            break;
        }
        case type_pgm: {
            const std::size_t end = pgm_header_end(s);
            f.header = s.substr(0, end);
            split_text(s.substr(end), f);
            break;
        }
        case type_oct: {
            std::size_t end = 0;
            for (int i = 0; i < 4; ++i) end = s.find('\n', end) + 1;
            f.header = s.substr(0, end);
            split_text(s.substr(end), f);
            break;
        }
        case type_mat:
            f.header = s.substr(0, 25);
            for (std::size_t at = 25; at + 4 <= s.size(); at += 4) {
                std::uint32_t bits = 0;
                for (std::size_t i = 0; i < 4; ++i)
                    bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i]))
                            << (8 * i);
                f.samples.push_back(static_cast<double>(std::bit_cast<float>(bits)));
            }
            break;
        case type_r16:
            for (std::size_t at = 0; at + 2 <= s.size(); at += 2)
                f.samples.push_back(static_cast<unsigned char>(s[at + 1]) * 256.0 +
                                    static_cast<unsigned char>(s[at]));
            break;
        default:
            return split_png(path, s);
    }
    return f;
}

// How far a sample of the distributed file may lie from hevrit's: the two
// transforms round differently in the last bit or so of single precision,
// which moves a 16-bit code by one now and then and a value by about 1e-7;
// the five decimals of the Octave text move by one unit.
double tolerance(int type) {
    switch (type) {
        case type_mat:
            return 1e-5;
        case type_oct:
            return 1.5e-5;
        case type_pg8:
            return 1.0;
        default:
            return 2.0;
    }
}

struct mpi_case {
    int p;
    int n;
    std::vector<std::string> options;
    std::vector<int> types;
};

const std::vector<int> all_types = {type_tga, type_pgm, type_pg8, type_oct, type_mat, type_png};

const char* word_of(int type) {
    return format_of(type).word;
}

// Runs hevrit and hevrit-mpi with the same options and file name in two
// folders and compares console text, header and samples.
void compare_with_hevrit(const mpi_case& c, int type) {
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

    const split_file a = split(type, one / "f");
    const split_file b = split(type, many / "f");
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.header, a.header);
    EXPECT_EQ(b.line_counts, a.line_counts);
    ASSERT_EQ(b.samples.size(), a.samples.size());
    bool edge = false;
    for (const std::string& o : c.options) edge |= o == "-edge";
    const auto side = static_cast<std::size_t>(c.n) + (edge ? 1 : 0);
    ASSERT_EQ(a.samples.size(), side * side);
    double worst = 0.0;
    std::size_t worst_at = 0;
    for (std::size_t k = 0; k < a.samples.size(); ++k) {
        const double d = std::fabs(a.samples[k] - b.samples[k]);
        if (d > worst) {
            worst = d;
            worst_at = k;
        }
    }
    EXPECT_LE(worst, tolerance(type))
        << "line " << worst_at / side << " position " << worst_at % side << ": "
        << a.samples[worst_at] << " vs " << b.samples[worst_at];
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
     {type_tga, type_oct}},
    {3,
     129,
     {"-seed", "12", "-brfilter", "0.4", "2", "-peak", "0.5", "0.25"},
     {type_pgm, type_png}},
    {2,
     256,
     {"-seed", "13", "-craters", "1", "2", "3", "-peak", "0.9", "0.1"},
     {type_mat, type_pg8}},
    {3, 64, {"-seed", "14", "-power", "1.0", "-craters", "-lpfilter", "0.2", "3"}, {type_pgm}},
    // Craters wider than the mesh wrap onto themselves and spread over every
    // process's lines.
    {3, 64, {"-seed", "5", "-craters", "1", "1", "20"}, {type_pgm}},
    {4, 129, {"-seed", "6", "-craters", "3", "1", "8", "-peak", "0.1", "0.1"}, {type_tga}},
    // A crater that wraps round the mesh from a centre far from line 0
    // reaches the lines below its top edge too, on processes its square
    // alone would not name.
    {4, 128, {"-seed", "2", "-craters", "1", "1", "6"}, {type_mat}},
    // -edge: line N and position N repeat line 0 and position 0 of the
    // shifted field; line N comes from the process holding line 0.
    {3,
     65,
     {"-seed", "8", "-edge", "-peak", "0.7", "0.2"},
     {type_tga, type_pgm, type_pg8, type_oct, type_mat, type_png, type_r16}},
    {4, 64, {"-seed", "4", "-edge", "-craters"}, {type_r16, type_oct}},
    {4, 19, {"-seed", "4"}, {type_pgm}},
    {4, 3, {"-seed", "2", "-craters"}, {type_tga, type_oct}},
    {2, 1, {"-seed", "2"}, {type_pgm}},
};

TEST(Distributed, SameFileAsHevritWithinRounding) {
    for (const mpi_case& c : cases)
        for (const int type : c.types) compare_with_hevrit(c, type);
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
    constexpr long limit_kib = 460000;
    const std::vector<std::string> args = {"-mesh", "8192", "-seed", "1", "-name", "f"};
    scratch_dir one;
    const run_result alone = run_mpi(1, args, one.path(), limit_kib);
    EXPECT_EQ(alone.status, 1);
    EXPECT_NE(alone.err.find("Cannot allocate 8192 x 8192 result array"), std::string::npos)
        << alone.err;
    EXPECT_FALSE(std::filesystem::exists(one / "f"));

    scratch_dir four;
    const run_result spread = run_mpi(4, args, four.path(), limit_kib);
    ASSERT_EQ(spread.status, 0) << spread.err;
    EXPECT_NE(spread.out.find("file written\n"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(four / "f"), 18u + 3u * 8192u * 8192u);
#endif
}

}  // namespace

#endif
