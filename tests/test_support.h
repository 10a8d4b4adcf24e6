// Helpers the tests share: running the real program with its output captured,
// scratch folders, and reading files whole.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/progress.h"
#include "core/settings.h"
#include "random/random_stream.h"
#include "synthesis/mesh.h"
#include "synthesis/sequence.h"

struct run_result {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = -1;  // exit status; -1 when the process did not exit normally
    int signal = 0;   // the terminating signal, if any
};

// Runs the hevrit program with args in folder cwd (the current folder when
// empty) and waits for it. Standard input is empty.
run_result run_hevrit(const std::vector<std::string>& args, const std::filesystem::path& cwd = {});

// Runs any command (argv[0] is looked up on PATH) the same way.
run_result run_command(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {});

// A fresh empty folder, removed with everything in it when the object dies.
class scratch_dir {
   public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

   private:
    std::filesystem::path path_;
};

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& p);

// The names of the entries of a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);

// Writes s as the whole content of file p.
void write_text(const std::filesystem::path& p, const std::string& s);

// The usage report the program writes on standard error for a missing or
// unreadable argument, byte for byte. Inline, so that tests of any file may
// build other constants from it during static initialisation.
inline const std::string usage_report =
    "hevrit v1.2b 16DEC95  Usage: \n"
    "   hevrit [-mesh <n>] [-dimension <f> [-adim <f> <sf>]] [-power <f> ] \n"
    "   [-peak <x> <y>] [-seed <n>] [-name <fname>] [-craters [<f> <g> <h>]] \n"
    "   [-limit <fl> <fh>] [-wrapoff] [-type tga|pgm|pg8|oct|mat|png] \n"
    "   [-bpf <f Q>] [-brf <f Q>] [-lpf <f O>] [-hpf <f O>]  [-version]\n"
    "   -------\n"
    "   Default behavior is to generate a 128x128 TGA-format heightfield.\n"
    "   See the Readme file and the man page for more details.\n"
    "\n";

// The path of the program under test.
std::string hevrit_binary();

// Every -type word but exr, in the order of the format table.
std::vector<std::string> type_words();

// Text a stage sent to its progress sink, by stream.
struct recording_sink final : hevrit::progress_sink {
    std::string out;
    std::string err;
    void note(std::string_view t) override { out += t; }
    void now(std::string_view t) override { out += t; }
    void warn(std::string_view t) override { err += t; }
};

// The stream of a seed the stream accepts.
hevrit::random_stream seeded(int seed);

// Runs the generation sequence on s with a pool of the given thread count;
// the progress text goes to out when given.
hevrit::result<hevrit::generated> run_generate(const hevrit::settings& s, hevrit::field_mesh& m,
                                               int threads = 1, std::string* out = nullptr);
