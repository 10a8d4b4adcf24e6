// A randomized command-line campaign against the real program. Argument
// vectors are drawn, from a fixed seed, out of the real option names (any
// accepted abbreviation, in mixed case), valid, boundary and malformed
// numbers, missing arguments, repeated options, bogus options and stray
// words, with small meshes so that runs are fast. Every run must end by
// itself with status 0 or 1, without a signal, saying nothing on standard
// error but the program's own messages, and a run with status 0 must leave
// one complete, well-formed file of finite, normalised samples, and nothing
// else: no temporary file, and an older file replaced or kept whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "heightfield_check.h"
#include "process_control.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Vectors per shard and shards: the shards are separate tests so that they
// run in parallel. The sanitizer build, where every run is several times
// slower, runs the first half of each shard's vectors.
constexpr int shard_count = 16;
constexpr int vectors_per_shard = built_with_asan ? 160 : 320;
constexpr std::uint64_t campaign_seed = 0x68657672697431ULL;
constexpr auto run_deadline = std::chrono::seconds(20);

// splitmix64: a small generator whose sequence is the same everywhere, so a
// failing vector can be found again from its shard and index.
struct draw {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
    template <class T>
    const T& pick(const std::vector<T>& v) {
        return v[below(v.size())];
    }
};

enum class arg_kind {
    dimension,
    weight,
    freq,
    shape,
    mesh,
    power,
    limit,
    seed,
    frac,
    name,
    word,
    type,
    threads
};

struct option_entry {
    const char* name;
    int min_len;
    std::vector<arg_kind> args;
    int weight;  // how often it is drawn, relative to the others
};

const std::vector<option_entry> options = {
    {"-dimension", 2, {arg_kind::dimension}, 6},
    {"-adim", 2, {arg_kind::dimension, arg_kind::weight}, 5},
    {"-bpfilter", 3, {arg_kind::freq, arg_kind::shape}, 4},
    {"-brfilter", 3, {arg_kind::freq, arg_kind::shape}, 4},
    {"-hpfilter", 3, {arg_kind::freq, arg_kind::shape}, 4},
    {"-lpfilter", 3, {arg_kind::freq, arg_kind::shape}, 4},
    {"-mesh", 2, {arg_kind::mesh}, 10},
    {"-power", 3, {arg_kind::power}, 6},
    {"-limit", 2, {arg_kind::limit, arg_kind::limit}, 5},
    {"-seed", 2, {arg_kind::seed}, 6},
    {"-peak", 3, {arg_kind::frac, arg_kind::frac}, 5},
    {"-name", 2, {arg_kind::name}, 7},
    {"-input", 2, {arg_kind::word}, 2},
    {"-craters", 2, {}, 6},  // its optional numbers are drawn apart
    {"-wrapoff", 2, {}, 3},
    {"-version", 2, {}, 1},
    {"-type", 2, {arg_kind::type}, 6},
    {"-help", 2, {}, 1},
    {"--help", 6, {}, 1},
    {"-threads", 3, {arg_kind::threads}, 3},
    {"-edge", 2, {}, 3},
};

const option_entry& option_named(const std::string& name) {
    return *std::find_if(options.begin(), options.end(),
                         [&](const option_entry& o) { return name == o.name; });
}

using pool = std::vector<std::string>;

// Readable by no conversion, or not finite, or outside int.
const pool malformed = {"",           "nan",         "NAN",    "-nan", "inf", "-inf",
                        "infinity",   "1e999",       "-1e999", "abc",  "x1",  "--",
                        "-",          "0x",          "+",      ".",    "e5",  "99999999999",
                        "2147483648", "-2147483649", "0xg"};
// Read, but at an edge of how they are read: hex floats, trailing
// characters, leading blanks and signs, underflow.
const pool boundary = {"0",  "-0",   "0x1p3", "256x", "1e-999",     "+1",   " 1", "1.",
                       ".5", "5e-1", "-1",    "1e5",  "2147483647", "0x10", "7.9"};

const pool& valid_pool(arg_kind k) {
    static const pool dimension = {"2.15", "1", "2",      "2.5",   "3", "0.5", "0.01", "2.999",
                                   "3.5",  "4", "1e-300", "0x1p1", "0", "-2",  "40"};
    static const pool weight = {"1", "0.5", "2", "0", "-1", "1e-300", "1e10", "-0.25", "1e30"};
    static const pool freq = {"0",    "0.1", "0.25",   "0.5",   "1",      "2",
                              "-0.5", "-1",  "1e-300", "1e300", "-1e300", "0.7071"};
    static const pool shape = {"0",    "1",  "2",     "0.5",    "3", "-1",
                               "-2.5", "10", "1e300", "1e-300", "7"};
    static const pool power = {"1",      "1",   "1.2",   "2",     "0.5", "3", "0.1",
                               "1e-300", "100", "1e300", "0.999", "0",   "-1"};
    // Spans as narrow as single precision can hold come up often.
    static const pool limit = {"0",     "1",     "-1",     "0.5",   "2",     "-0.5",
                               "1e-40", "1e-40", "-1e-40", "1e-39", "1e-30", "1e30",
                               "-1e30", "3e38",  "1e39",   "1e-45", "1e-45", "10"};
    static const pool seed = {"0", "-1", "2147483647", "-2147483648", "31328", "12345", "-777"};
    static const pool frac = {"0",    "1",    "0.5", "0.25", "0.999", "1e-30",     "0.1", "0.9",
                              "0.33", "0.75", "-0",  "0.6",  "0.05",  "1.0000001", "1.5", "-0.1"};
    static const pool name = {"a.tga",
                              "b.pgm",
                              "old.tga",
                              "-x",
                              "f with space",
                              "t.oct",
                              "m.mat",
                              "p.png",
                              std::string(250, 'n'),  // no room for a temporary's suffix
                              std::string(300, 'n'),  // longer than a file name may be
                              "",
                              ".",
                              "sub/none/f",
                              "old.tga/f",
                              "/dev/full",
                              "/dev/null",
                              "\xc3\xbcn\xc3\xaf"};
    static const pool word = {"in.tga", "", "-x", "x", "-mesh"};
    // Every word of the format table, some in other cases, and near misses.
    static const pool type = [] {
        pool p = type_words();
        p.insert(p.end(),
                 {"TGA", "PnG", "Pg8", "OCT", "Mat", "pgM", "R16", "Tif", "tg", "tgax", ""});
        return p;
    }();
    static const pool threads = {"1", "2", "3", "4", "1", "2", "3", "4", "0", "-1"};
    switch (k) {
        case arg_kind::dimension:
            return dimension;
        case arg_kind::weight:
            return weight;
        case arg_kind::freq:
            return freq;
        case arg_kind::shape:
            return shape;
        case arg_kind::power:
            return power;
        case arg_kind::limit:
            return limit;
        case arg_kind::seed:
            return seed;
        case arg_kind::frac:
            return frac;
        case arg_kind::name:
            return name;
        case arg_kind::word:
            return word;
        case arg_kind::type:
            return type;
        case arg_kind::threads:
            return threads;
        case arg_kind::mesh:
            break;
    }
    static const pool mesh_edges = {"1",    "2",   "3",   "4", "16x", "+8",        " 9",
                                    "0x10", "1e3", "7.9", "0", "-4",  "2147483647"};
    return mesh_edges;
}

std::string draw_value(draw& d, arg_kind k) {
    if (k == arg_kind::mesh && d.chance(65)) return std::to_string(1 + d.below(48));
    if (k == arg_kind::seed && d.chance(50))
        return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(d.next())));
    const bool numeric = k != arg_kind::name && k != arg_kind::word && k != arg_kind::type;
    if (numeric && d.chance(6)) return d.pick(malformed);
    if (numeric && d.chance(8)) return d.pick(boundary);
    return d.pick(valid_pool(k));
}

// Any accepted abbreviation: the minimum length up to the whole name, each
// letter in either case.
std::string abbreviate(draw& d, const option_entry& o) {
    const std::size_t full = std::string(o.name).size();
    const auto shortest = static_cast<std::size_t>(o.min_len);
    std::string s(o.name, shortest + d.below(full - shortest + 1));
    for (char& c : s)
        if (c >= 'a' && c <= 'z' && d.chance(30)) c = static_cast<char>(c - 'a' + 'A');
    return s;
}

const pool bogus_options = {"-p", "-P",   "-x",   "--",     "-meshes", "-dimensions", "-typex",
                            "-1", "-0.5", "-nan", "-seedy", "---help", "-helpme"};
const pool stray_words = {"out", "0", "x.tga", "-", "", "12"};
const pool crater_numbers = {"1", "2", "0.5", "-2", "-1", "3", "0.1", "5", "0.25", "1.5", "20"};
const pool crater_ends = {"0", "abc", "nan", "1e999", "", "-mesh", "0x", "-0"};

std::vector<std::string> draw_vector(draw& d) {
    std::vector<std::string> v;
    int total_weight = 0;
    for (const option_entry& o : options) total_weight += o.weight;
    // Most vectors start with a small mesh and many with a format, so that
    // runs are fast and every writer is reached; the drawn items follow.
    static const pool words = type_words();
    if (d.chance(75)) {
        v.push_back(abbreviate(d, option_named("-mesh")));
        v.push_back(std::to_string(1 + d.below(48)));
    }
    if (d.chance(50)) {
        v.push_back(abbreviate(d, option_named("-type")));
        v.push_back(d.pick(words));
    }
    const std::size_t items = d.below(7);
    for (std::size_t item = 0; item < items; ++item) {
        const std::size_t roll = d.below(100);
        if (roll < 3) {
            v.push_back(d.pick(bogus_options));
            continue;
        }
        if (roll < 6) {
            v.push_back(d.pick(stray_words));
            continue;
        }
        auto r = static_cast<int>(d.below(static_cast<std::size_t>(total_weight)));
        const option_entry* o = &options.front();
        for (const option_entry& c : options) {
            if (r < c.weight) {
                o = &c;
                break;
            }
            r -= c.weight;
        }
        v.push_back(abbreviate(d, *o));
        if (std::string(o->name) == "-craters") {
            const std::size_t count = d.below(4);
            for (std::size_t i = 0; i < count; ++i)
                v.push_back(d.chance(85) ? d.pick(crater_numbers) : d.pick(crater_ends));
            continue;
        }
        for (std::size_t a = 0; a < o->args.size(); ++a) {
            // A missing argument: the vector ends here.
            if (item + 1 == items && d.chance(6)) return v;
            v.push_back(draw_value(d, o->args[a]));
        }
    }
    return v;
}

// The program's own messages on standard error besides the usage report, as
// patterns: unrecognised options, the limit report, the version banner, the
// allocation, open and write failures, and libpng's default routines. A
// pattern is literal text in which '*' stands for any run of characters
// within one line, where the program fills in a value.
const std::vector<std::string> error_messages = {
    "* not understood.\n",
    "Got limit low: * and high: *\n",
    "hevrit v1.2b 16DEC95 - *\n",
    "Cannot allocate * x * result array (* bytes).\n",
    "Could not allocate memory.\n",
    "error opening file.\n",
    "Couldn't write output file\n",
    "Couldn't write output file: *\n",
    "A TGA file holds at most * x * samples; use another -type.\n",
    "Memory allocation error",
    "Had error opening PNG file.\n",
    "libpng error: *\n",
    "libpng warning: *\n",
    "libtiff error: *\n",
    "libtiff warning: *\n",
    "A TIFF file cannot be written to a pipe; give -name a file.\n",
    "Error: fftnf() - dimension error\n",
    "Error: fftradixf() - insufficient memory.\n",
};

// The length of the match of pattern p at the start of text t, or npos.
std::size_t match_length(std::string_view t, std::string_view p) {
    if (p.empty()) return 0;
    if (p[0] == '*') {
        // Shortest run first; a run never crosses a line break.
        for (std::size_t run = 0; run <= t.size(); ++run) {
            const std::size_t rest = match_length(t.substr(run), p.substr(1));
            if (rest != std::string_view::npos) return run + rest;
            if (run < t.size() && t[run] == '\n') break;
        }
        return std::string_view::npos;
    }
    if (t.empty() || t[0] != p[0]) return std::string_view::npos;
    const std::size_t rest = match_length(t.substr(1), p.substr(1));
    return rest == std::string_view::npos ? rest : rest + 1;
}

// The part of text that is not a run of the program's messages (the usage
// report among them); empty when all of it is.
std::string unexplained_error_text(const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t used = 0;
        if (rest.substr(0, usage_report.size()) == usage_report) used = usage_report.size();
        for (const std::string& m : error_messages) {
            if (used > 0) break;
            const std::size_t len = match_length(rest, m);
            if (len != std::string_view::npos) used = len;
        }
        if (used == 0) return std::string(rest);
        rest.remove_prefix(used);
    }
    return {};
}

// The messages with which a broken rule ends the run on standard output.
const std::vector<std::string> fatal_messages = {
    "fractal dimension must be greater than 0\n",
    "sheesh! maximum of 10 dimensions\n",
    "require dimension > 0\n",
    "A mesh size greater than zero is suggested!\n",
    "power factor must be greater than 0\n",
    "High limit must be greater than low limit.\n",
    "already specified a random seed\n",
    "already specified peak location\n",
    "-peak requires two arguments, xfrac and yfrac.\n",
    "-peak arguments lie in the range [0..1]\n",
    "already specified a filetype\n",
    "Don't understand that file type.\n",
    "use of -adim requires also the -dim option\n",
    "-wrapoff and -peak options are mutually exclusive!\n",
    "-threads: the number of threads must be at least 1\n",
    "-bpfilter: Q must not be 0, and 1/(Q*f)^2 must be a finite number above 0\n",
    "-brfilter: Q must not be 0, and 1/(Q*f)^2 must be a finite number above 0\n",
    "-hpfilter: with a corner frequency of 0 or below the order must be a whole number\n",
    "-lpfilter: with a corner frequency of 0 or below the order must be a whole number\n",
    "-limit: both limits must lie within single precision (about +-3.4e38)\n",
    "-limit: the largest limit raised to the power exceeds single precision\n",
    "-craters: the crater size must be greater than 0\n",
    "-craters: the crater density gives more craters than can be counted\n",
    "-craters: the crater size gives craters more than 16 times as wide as the mesh\n",
    "-mesh: a TGA file cannot describe a mesh wider than 65535; choose another -type\n",
    "The spectrum overflows single precision: choose a smaller -dimension or band weight.\n",
    "The exponent stage overflows single precision: choose a smaller -limit or -power.\n",
    "Filter gain is not a finite number for these settings; choose another frequency or "
    "order.\n",
    "-edge: with -wrapoff the craters stop at the border, so the repeated edge would not match; "
    "leave out one of them\n",
    "-edge: a TGA file cannot describe the side of 65536 it gives; choose a smaller -mesh or "
    "another -type\n",
    "Couldn't open output file\n",
    // The one int seed whose split lies outside the generator's range.
    "The first random number seed must have a value between 0 and 31328.\n"
    "The second seed must have a value between 0 and 30081.\n",
};

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string shell_quoted(const std::vector<std::string>& args) {
    std::string s = "hevrit";
    for (const std::string& a : args) {
        s += " '";
        for (char c : a) s += (c == '\'') ? std::string("'\\''") : std::string(1, c);
        s += "'";
    }
    return s;
}

const char* const old_name = "old.tga";
const std::string old_content = "an older terrain, to be replaced whole or kept whole\n";

// Mesh size and output name from the settings echo, false when absent.
bool read_echo(const std::string& out, int& n, std::string& name) {
    const std::size_t at = out.find("Parameters: -dim ");
    if (at == std::string::npos || (at > 0 && out[at - 1] != '\n')) return false;
    const std::size_t mesh = out.find(" -mesh ", at);
    const std::size_t name_at = out.find(" -name ", at);
    const std::size_t end = out.find('\n', at);
    if (mesh == std::string::npos || name_at == std::string::npos || end == std::string::npos)
        return false;
    n = std::atoi(out.c_str() + mesh + 7);
    name = out.substr(name_at + 7, end - name_at - 7);
    // The option fragments run from there to the seed line; with -edge the
    // file is one line and one position wider than the mesh.
    const std::size_t seed = out.find("-seed ", end);
    if (out.substr(end, seed == std::string::npos ? std::string::npos : seed - end)
            .find("-edge ") != std::string::npos)
        ++n;
    return true;
}

struct tally {
    int written = 0;
    int refused = 0;
    int help = 0;
};

// What is wrong with one run; empty when nothing is.
std::string judge(const run_result& r, bool timed_out, const fs::path& dir, tally& t) {
    if (timed_out) return "did not end within the deadline";
    if (r.signal != 0) return "ended by signal " + std::to_string(r.signal);
    if (r.status != 0 && r.status != 1) return "exit status " + std::to_string(r.status);
    if (std::string extra = unexplained_error_text(r.err); !extra.empty())
        return "standard error holds more than the program's messages: " + extra.substr(0, 300);

    const std::vector<std::string> files = names_in(dir);
    auto old_kept = [&] { return read_file(dir / old_name) == old_content; };
    if (r.status == 1) {
        ++t.refused;
        if (r.out.find("file written") != std::string::npos) return "status 1 after file written";
        if (r.err.empty() &&
            std::none_of(fatal_messages.begin(), fatal_messages.end(),
                         [&](const std::string& m) { return ends_with(r.out, m); }))
            return "status 1 without a message";
        if (files != std::vector<std::string>{old_name} || !old_kept())
            return "a failed run changed the folder";
        // Of the names drawn, only these cannot be opened, and only
        // /dev/full refuses what is written to it.
        int n = 0;
        std::string name;
        if (read_echo(r.out, n, name)) {
            const bool unopenable = name.empty() || name == "." || name == "sub/none/f" ||
                                    name == "old.tga/f" || name.size() > 255;
            if (ends_with(r.out, "saving...Couldn't open output file\n") && !unopenable)
                return "could not open " + name;
            const bool write_failed =
                r.err.find("Couldn't write output file") != std::string::npos ||
                r.err.find("error opening file.") != std::string::npos;
            if (write_failed && name != "/dev/full") return "could not write " + name;
        }
        return {};
    }
    if (!r.err.empty()) return "status 0 with a message on standard error";
    // -help: the usage report, then the lines on later options.
    if (r.out.rfind(usage_report, 0) == 0 && r.out.find("Parameters:") == std::string::npos) {
        ++t.help;
        if (files != std::vector<std::string>{old_name} || !old_kept())
            return "the usage report changed the folder";
        return {};
    }
    ++t.written;
    if (!ends_with(r.out, "saving...file written\n")) return "status 0 without file written";
    int n = 0;
    std::string name;
    if (!read_echo(r.out, n, name)) return "status 0 without the settings echo";
    if (name == "/dev/null") {
        if (files != std::vector<std::string>{old_name} || !old_kept())
            return "a run writing /dev/null changed the folder";
        return {};
    }
    if (name.find('/') != std::string::npos) return "status 0 for " + name;
    std::vector<std::string> expected{name};
    if (name != old_name) expected.push_back(old_name);
    std::sort(expected.begin(), expected.end());
    if (files != expected) {
        std::string got;
        for (const std::string& f : files) got += " '" + f + "'";
        return "the folder holds" + got;
    }
    if (name != old_name && !old_kept()) return "the older file changed";
    std::string format;
    if (std::string e = check_heightfield(dir / name, n, format); !e.empty()) return e;
    // A default name tells the format.
    const std::pair<const char*, const char*> defaults[] = {
        {"output.tga", "tga"}, {"output.png", "png"}, {"output.oct", "oct"},
        {"output.mat", "mat"}, {"output.r16", "r16"}, {"output.tif", "tif"}};
    for (const auto& [default_name, word] : defaults)
        if (name == default_name && format != word) return name + " holds a " + format + " file";
    if (name == "output.pgm" && format != "pgm" && format != "pg8")
        return name + " holds a " + format + " file";
    return {};
}

class Campaign : public testing::TestWithParam<int> {};

TEST_P(Campaign, EveryRunEndsCleanly) {
    const int shard = GetParam();
    draw d{campaign_seed +
           static_cast<std::uint64_t>(static_cast<unsigned>(shard)) * std::uint64_t{0x1000193}};
    scratch_dir dir;
    tally t;
    int failures = 0;
    for (int i = 0; i < vectors_per_shard; ++i) {
        const std::vector<std::string> args = draw_vector(d);
        for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
        std::ofstream(dir / old_name, std::ios::binary) << old_content;

        std::vector<std::string> argv{hevrit_binary()};
        argv.insert(argv.end(), args.begin(), args.end());
        bool timed_out = false;
        const run_result r = run_with_deadline(argv, dir.path(), run_deadline, timed_out);
        const std::string fault = judge(r, timed_out, dir.path(), t);
        if (!fault.empty() && ++failures <= 10) {
            ADD_FAILURE() << "shard " << shard << " vector " << i << ": " << fault << "\n  "
                          << shell_quoted(args) << "\n  status " << r.status << ", stdout tail: "
                          << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0)
                          << "\n  stderr: " << r.err.substr(0, 600);
        }
    }
    std::printf("shard %d: %d vectors, %d written, %d refused, %d usage, %d faults\n", shard,
                vectors_per_shard, t.written, t.refused, t.help, failures);
    // A campaign that never reaches the writers, or never refuses, has
    // stopped testing what it is for.
    EXPECT_GT(t.written, vectors_per_shard / 5);
    EXPECT_GT(t.refused, vectors_per_shard / 5);
}

INSTANTIATE_TEST_SUITE_P(Shards, Campaign, testing::Range(0, shard_count));

// The judge itself: it must see the faults the campaign is there to find.
TEST(CampaignJudge, KnowsTheProgramsMessages) {
    EXPECT_EQ(unexplained_error_text(usage_report), "");
    EXPECT_EQ(unexplained_error_text("-x not understood.\n" + usage_report), "");
    EXPECT_EQ(unexplained_error_text("Got limit low: 1.0e+00 and high: 1.0e+00\n"), "");
    EXPECT_EQ(unexplained_error_text("libpng error: Write Error\n"
                                     "Couldn't write output file: No space left on device\n"),
              "");
    EXPECT_NE(unexplained_error_text("runtime error: signed integer overflow\n"), "");
    EXPECT_NE(unexplained_error_text(usage_report + "==1==ERROR: AddressSanitizer"), "");
    EXPECT_NE(unexplained_error_text("terminate called after throwing an instance of "
                                     "'std::bad_alloc'\n"),
              "");
}

TEST(CampaignJudge, RefusesBrokenFiles) {
    scratch_dir dir;
    const fs::path good = dir / "good.tga";
    const run_result r = run_hevrit({"-mesh", "8", "-seed", "1", "-name", "good.tga"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string format;
    EXPECT_EQ(check_heightfield(good, 8, format), "");
    EXPECT_EQ(format, "tga");

    const std::string whole = read_file(good);
    auto check_bytes = [&](const std::string& bytes, int n = 8) {
        std::ofstream(dir / "bad", std::ios::binary | std::ios::trunc) << bytes;
        std::string f;
        return check_heightfield(dir / "bad", n, f);
    };
    EXPECT_NE(check_bytes(whole.substr(0, whole.size() - 3)), "") << "truncated";
    EXPECT_NE(check_bytes(whole + "x"), "") << "extra byte";
    EXPECT_NE(check_heightfield(good, 9, format), "") << "wrong size";

    ASSERT_EQ(run_hevrit({"-mesh", "4", "-seed", "1", "-type", "oct", "-name", "m.oct"}, dir.path())
                  .status,
              0);
    std::string oct = read_file(dir / "m.oct");
    EXPECT_EQ(check_bytes(oct, 4), "");
    const std::size_t sample = oct.find("0.00000 ");
    ASSERT_NE(sample, std::string::npos);
    EXPECT_NE(check_bytes(oct.substr(0, sample) + "-nan " + oct.substr(sample + 8), 4), "")
        << "a NaN in the text";
}

}  // namespace
