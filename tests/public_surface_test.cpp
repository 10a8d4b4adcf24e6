// What an embedder tells apart without reading messages: the kind of every
// failure of the public calls, memory that runs out inside a call coming
// back as an error instead of an exception, and the version the header and
// the library say they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <string>

#include "hevrit/hevrit.h"
#include "test_support.h"

namespace {

using hevrit::error_kind;

// A small valid field and settings to write it with.
struct small_run {
    // The settings and the field fit together, both with side 16. A case spoils one thing in them,
    // so that its failure has a single cause.
    hevrit::settings s;
    hevrit::field f;
    small_run() {
        s.mesh_size = 16;
        s.seed = 5;
        hevrit::result<hevrit::field> made = hevrit::generate_field(s);
        // A fatal assertion can't be used in a constructor, so a failure is only recorded here and
        // f is left as default-constructed.
        EXPECT_TRUE(made) << made.err().text();
        if (made) f = *made;
    }
};

// One way to make a public call fail, with the kind of error it must give. An empty text means
// that the message is not compared, only the kind.
struct kind_case {
    const char* what;
    // Makes the failing call in the folder given; returns its error.
    std::function<hevrit::status(const std::filesystem::path& dir)> call;
    error_kind kind;
    std::string text;
};

// Brings a result into the form that write_field and validate return, so that one table can hold
// all the calls. The meaning of true flips on the way: a result is true on success, a status on
// failure.
hevrit::status error_of(hevrit::result<hevrit::field> r) {
    if (r) return {};
    return r.take_error();
}

}  // namespace

// Runs every case in a fresh folder and checks the kind, the message where one is given, and that
// the folder is still empty afterwards.
TEST(PublicSurface, EveryFailureHasItsKind) {
    const kind_case cases[] = {
        {"a setting out of range",
         [](const std::filesystem::path&) {
             hevrit::settings s;
             s.power = -1.0;
             return error_of(hevrit::generate_field(s));
         },
         error_kind::bad_settings, ""},
        {"validate alone",
         [](const std::filesystem::path&) {
             hevrit::settings s;
             s.mesh_size = 0;
             return hevrit::validate(s);
         },
         error_kind::bad_settings, ""},
        {"a start field of another side",
         [](const std::filesystem::path&) {
             small_run r;
             hevrit::settings s = r.s;
             // The start field has side 16 and the settings now ask for 32, which is valid by
             // itself. The error is therefore bad_input and not bad_settings.
             s.mesh_size = 32;
             return error_of(hevrit::generate_field_from(s, r.f));
         },
         error_kind::bad_input, "start field: its side must be the mesh size\n"},
        {"a field of another side to write",
         [](const std::filesystem::path& dir) {
             small_run r;
             r.s.mesh_size = 32;
             r.s.name = (dir / "f.tga").string();
             return hevrit::write_field(r.f, r.s);
         },
         error_kind::bad_input, "write_field: the field's side must be the mesh size\n"},
        {"a field file in a missing folder",
         [](const std::filesystem::path& dir) {
             small_run r;
             r.s.name = (dir / "missing" / "f.tga").string();
             return hevrit::write_field(r.f, r.s);
         },
         error_kind::write_failed, "Couldn't open output file\n"},
        {"a full device",
         [](const std::filesystem::path&) {
             small_run r;
             // On Linux this device can be opened, but writes to it fail for lack of space. That
             // reaches the failure after opening, which the missing folder above can't. The
             // scratch folder is not used.
             r.s.name = "/dev/full";
             r.s.format = hevrit::file_format::pgm;
             return hevrit::write_field(r.f, r.s);
         },
         error_kind::write_failed, "Couldn't write output file: No space left on device\n"},
        {"a preview in a missing folder",
         [](const std::filesystem::path& dir) {
             small_run r;
             r.s.preview_name = (dir / "missing" / "p.png").string();
             return hevrit::write_pictures(r.f, r.s);
         },
         error_kind::write_failed, "Couldn't open preview file: No such file or directory\n"},
    };
    for (const kind_case& c : cases) {
        scratch_dir dir;
        const hevrit::status st = c.call(dir.path());
        // Has to be fatal, because the lines below read the error inside st.
        ASSERT_TRUE(st) << c.what;
        EXPECT_EQ(st->kind, c.kind) << c.what << ": " << st->text();
        if (!c.text.empty()) {
            EXPECT_EQ(st->text(), c.text) << c.what;
        }
        // A failed call must leave neither a partial file nor a newly made folder.
        EXPECT_TRUE(names_in(dir.path()).empty()) << c.what;
    }
}

// Uses a throwing callback in place of real memory shortage, first while generating and then while
// writing. In both calls the exception must be turned into an out_of_memory error before it
// reaches the caller.
TEST(PublicSurface, MemoryThatRunsOutInsideACallIsAnError) {
    // The progress callback runs inside the call: memory it cannot have is
    // memory the call cannot have.
    hevrit::settings s;
    s.mesh_size = 32;
    s.seed = 1;
    hevrit::run_options o;
    o.threads = 1;
    o.progress = [](hevrit::stream, std::string_view) { throw std::bad_alloc(); };
    hevrit::result<hevrit::field> made = hevrit::generate_field(s, o);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.err().kind, error_kind::out_of_memory);
    EXPECT_EQ(made.err().text(), "Could not allocate memory.\n");

    // This field is made without the callback, so it is complete and only the write below can
    // fail.
    small_run r;
    scratch_dir dir;
    r.s.name = (dir / "f.tga").string();
    const hevrit::status st = hevrit::write_field(r.f, r.s, o);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->kind, error_kind::out_of_memory);
    // The write was interrupted by an exception, and still no f.tga may be left behind.
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// Compares what the library answers with the header's macros, which catches a header and a library
// from different versions being used together.
TEST(PublicSurface, HeaderAndLibrarySayTheirVersion) {
    EXPECT_STREQ(hevrit::library_version_text(), HEVRIT_VERSION_TEXT);
    EXPECT_STREQ(hevrit::version_text, HEVRIT_VERSION_TEXT);
    // Two decimal digits each go to minor and patch: version 1.2 with patch 3 would give 1 * 10000
    // + 2 * 100 + 3 = 10203.
    EXPECT_EQ(hevrit::library_version(),
              HEVRIT_VERSION_MAJOR * 10000 + HEVRIT_VERSION_MINOR * 100 + HEVRIT_VERSION_PATCH);
    // The text leaves the patch number out, so it reads "1.2" in that example. Two patches of one
    // version differ only in the number.
    EXPECT_EQ(std::string(HEVRIT_VERSION_TEXT),
              std::to_string(HEVRIT_VERSION_MAJOR) + "." + std::to_string(HEVRIT_VERSION_MINOR));
}
