/* The C interface from a program written in C and linked to the shared
 * library, as a C user builds one: the files it writes are the hevrit
 * program's for the same options, its failures come with their kind and the
 * program's message, and the structs' size rules hold.
 *
 * Usage: hevrit_c_test <path of the hevrit program> */
#include <hevrit/hevrit_c.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Counts failed CHECKs over the whole run. The test functions return nothing, so this counter is
   how main learns whether to exit with 0 or 1. */
static int failures = 0;

/* Evaluates cond once, and evaluates the message arguments only when cond is false, so they may
   describe a state seen only on failure. A failed check is counted and the function goes on; code
   after it that needs a pointer must therefore test the pointer itself. Many conditions make the
   very call under test, so the macro must not be compiled out. The do/while makes it one
   statement, usable in an unbraced if. */
#define CHECK(cond, ...)                                    \
    do {                                                    \
        if (!(cond)) {                                      \
            fprintf(stderr, "%s:%d: ", __FILE__, __LINE__); \
            fprintf(stderr, __VA_ARGS__);                   \
            fputc('\n', stderr);                            \
            ++failures;                                     \
        }                                                   \
    } while (0)

/* Reads a whole file into a buffer the caller frees. Returns NULL when the file cannot be opened,
   the memory is not there or the read comes up short. When the file cannot be opened *size is not
   written, so callers set it to 0 first. */
static unsigned char *read_file(const char *path, long *size) {
    FILE *f = fopen(path, "rb");
    if (f == NULL) return NULL;
    fseek(f, 0, SEEK_END);
    *size = ftell(f);
    fseek(f, 0, SEEK_SET);
    /* The spare byte keeps the request above zero for an empty file, and gives
       terrain_report_from_c room to end the text with a NUL at printed[size]. */
    unsigned char *bytes = malloc((size_t)*size + 1);
    if (bytes != NULL && fread(bytes, 1, (size_t)*size, f) != (size_t)*size) {
        free(bytes);
        bytes = NULL;
    }
    fclose(f);
    return bytes;
}

/* A file that cannot be read counts as different, so a call that wrote nothing fails the
   comparison. memcmp is reached only with two buffers of equal length. */
static int same_files(const char *a, const char *b) {
    long na = 0, nb = 0;
    unsigned char *x = read_file(a, &na);
    unsigned char *y = read_file(b, &nb);
    int same = x != NULL && y != NULL && na == nb && memcmp(x, y, (size_t)na) == 0;
    free(x);
    free(y);
    return same;
}

/* One option set: the program's arguments and the same settings by hand. */
struct option_set {
    /* Pasted as it stands into a shell command line, after the program's path. */
    const char *args;
    /* Runs on settings already filled with the defaults, so it sets only what args changes. */
    void (*fill)(hevrit_settings *s);
};

static void plain_png(hevrit_settings *s) {
    s->mesh_size = 64;
    s->use_seed = 1;
    s->seed = 7;
    s->format = HEVRIT_FORMAT_PNG;
    s->edge = 1;
}

/* The format is left alone because TGA is the default, which struct_sizes checks. The -adim 2.6
   0.3 of the arguments becomes a second band: band_count 2, with its dimension and weight at index
   1, while -dim goes to index 0. */
static void bands_filters_tga(hevrit_settings *s) {
    s->mesh_size = 96;
    s->use_seed = 1;
    s->seed = -3;
    s->dimension[0] = 2.3;
    s->band_count = 2;
    s->dimension[1] = 2.6;
    s->weight[1] = 0.3;
    s->power = 1.7;
    s->use_low_pass = 1;
    s->low_pass_freq = 0.2;
    s->low_pass_order = 2.0;
    s->use_peak = 1;
    s->peak_x = 0.25f;
    s->peak_y = 0.75f;
}

/* The three numbers after -craters are density, depth and size, in that order. Wrapping is on by
   default, so -wrapoff needs an explicit 0. No peak can be added to this set: peak together with
   wrap 0 is refused, as peak_and_wrapoff shows. */
static void craters_erosion_pgm(hevrit_settings *s) {
    s->mesh_size = 80;
    s->use_seed = 1;
    s->seed = 11;
    s->craters = 1;
    s->crater_density = 2.0;
    s->crater_depth = 0.5;
    s->crater_size = 1.5;
    s->wrap = 0;
    s->erode = 1;
    s->erode_amount = 0.7;
    s->erode_talus = 30.0;
    s->use_limit = 1;
    s->limit_low = -0.2;
    s->limit_high = 1.0;
    s->format = HEVRIT_FORMAT_PGM;
}

/* Both halves of a row must state the same settings, or the files differ through no fault of the
   library. The output name belongs in neither, as files_are_the_programs adds it to both sides. */
static const struct option_set option_sets[] = {
    {"-mesh 64 -seed 7 -type png -edge", plain_png},
    {"-mesh 96 -seed -3 -dim 2.3 -adim 2.6 0.3 -power 1.7 -lp 0.2 2 -peak 0.25 0.75 -type tga",
     bands_filters_tga},
    {"-mesh 80 -seed 11 -craters 2 0.5 1.5 -wrapoff -erode 0.7 30 -limit -0.2 1 -type pgm",
     craters_erosion_pgm},
};

/* What the two callbacks saw during one run. It is reached through the run's user pointer and must
   start zeroed: the counters are added to and the text is appended to. */
struct progress_record {
    int calls;
    int out_calls;
    /* Holds at most 4095 characters of the run's text; what comes after that is dropped. */
    char text[4096];
    /* Per stage: fraction calls, and whether the last one was total of total. */
    int fraction_calls[8];
    int finished[8];
};

/* Each call overwrites finished for its stage, so after the run it tells about the last call
   alone. Requiring total >= 1 keeps a report of 0 out of 0 from passing as a finished stage. Stage
   numbers outside the arrays are ignored. */
static void record_fraction(void *user, int stage, uint64_t done, uint64_t total) {
    struct progress_record *r = user;
    if (stage < 0 || stage >= 8) return;
    ++r->fraction_calls[stage];
    r->finished[stage] = done == total && total >= 1;
}

/* Counts calls and those on the output stream separately, so that calls == out_calls means nothing
   came on another stream. A wrong length adds to calls only: one such call on the output stream
   gives 2 against 1, which breaks that equality. */
static void record_progress(void *user, int stream, const char *text, size_t length) {
    struct progress_record *r = user;
    ++r->calls;
    if (stream == HEVRIT_STREAM_OUT) ++r->out_calls;
    if (strlen(text) != length) ++r->calls; /* a length that lies shows as an extra call */
    /* The limit leaves one byte for the NUL strncat adds after the characters it copies. */
    strncat(r->text, text, sizeof r->text - strlen(r->text) - 1);
}

/* For each option set, runs the program, then generates and writes the same field through the
   library, and compares the two files byte by byte. The program's file is moved away to
   program.out first, so a same.out found at the end can only be the library's. */
static void files_are_the_programs(const char *program) {
    for (size_t k = 0; k < sizeof option_sets / sizeof option_sets[0]; ++k) {
        char command[512];
        /* The same name for both: PGM headers record it. */
        snprintf(command, sizeof command,
                 "%s %s -name same.out >/dev/null && mv same.out program.out", program,
                 option_sets[k].args);
        CHECK(system(command) == 0, "%s failed", command);

        hevrit_settings s;
        CHECK(hevrit_settings_init(&s, sizeof s) == HEVRIT_OK, "init");
        option_sets[k].fill(&s);
        struct progress_record record = {0, 0, "", {0}, {0}};
        hevrit_run run;
        hevrit_run_init(&run, sizeof run);
        /* The program is started without a thread option, so equal files also show that running
           the library on 3 threads does not change the result. */
        run.threads = 3;
        run.progress = record_progress;
        run.fraction = record_fraction;
        run.user = &record;
        hevrit_field *f = NULL;
        char *message = NULL;
        int code = hevrit_generate(&s, &run, &f, &message);
        CHECK(code == HEVRIT_OK && f != NULL && message == NULL, "%s: generate gave %d: %s",
              option_sets[k].args, code, message ? message : "");
        /* The checks below need a field; the failure has been counted, so go on to the next set. */
        if (f == NULL) continue;
        CHECK(hevrit_field_side(f) == s.mesh_size, "%s: side", option_sets[k].args);
        CHECK(hevrit_field_seed(f) == s.seed, "%s: seed", option_sets[k].args);
        /* Band fill and transform must each report at least twice and end at their full total.
           Erosion must end complete when the set erodes and must not be recorded as complete when
           it does not. */
        CHECK(record.fraction_calls[HEVRIT_STAGE_BAND_FILL] >= 2 &&
                  record.finished[HEVRIT_STAGE_BAND_FILL] &&
                  record.fraction_calls[HEVRIT_STAGE_TRANSFORM] >= 2 &&
                  record.finished[HEVRIT_STAGE_TRANSFORM] &&
                  record.finished[HEVRIT_STAGE_EROSION] == (s.erode != 0),
              "%s: fractions", option_sets[k].args);
        /* Some text must have come, all of it on the output stream and with true lengths; see
           record_progress for how a wrong length shows up here. */
        CHECK(record.calls > 0 && record.calls == record.out_calls &&
                  strstr(record.text, "Calculating inverse FFT") != NULL,
              "%s: progress text %s", option_sets[k].args, record.text);

        /* Must equal the -name given to the program above. */
        s.name = "same.out";
        code = hevrit_write_field(&s, NULL, hevrit_field_samples(f), hevrit_field_side(f),
                                  hevrit_field_seed(f), &message);
        CHECK(code == HEVRIT_OK, "%s: write gave %d: %s", option_sets[k].args, code,
              message ? message : "");
        CHECK(same_files("program.out", "same.out"), "%s: the files differ", option_sets[k].args);
        hevrit_message_free(message);
        hevrit_field_free(f);
    }
}

/* A failure: what is changed from the defaults of a 32 mesh, and what the
 * call must say. */
struct failure_case {
    const char *what;
    /* Makes one change to settings that are otherwise valid, so the failure can be put down to
       that change. */
    void (*spoil)(hevrit_settings *s);
    int code;
    /* Compared over its own length only, so an entry such as "-from: " leaves the rest of the
       message open. */
    const char *message; /* the start of the message */
};

static void mesh_zero(hevrit_settings *s) {
    s->mesh_size = 0;
}
static void power_negative(hevrit_settings *s) {
    s->power = -1.0;
}
/* One more than the 10 the expected message allows. */
static void eleven_bands(hevrit_settings *s) {
    s->band_count = 11;
}
static void no_band(hevrit_settings *s) {
    s->band_count = 0;
}
static void unknown_format(hevrit_settings *s) {
    s->format = 42;
}
/* Each of these is accepted alone, as the option sets above show; it is the pair that must be
   refused. Wrap has to be cleared here because it is on by default. */
static void peak_and_wrapoff(hevrit_settings *s) {
    s->use_peak = 1;
    s->wrap = 0;
}
/* Looked up in the fresh temporary folder main moves to, where no test creates a file of this
   name. */
static void missing_start(hevrit_settings *s) {
    s->from_name = "no-such-file.png";
}
/* Settings that generate accepts: the missing folder matters only once the field is written. */
static void unwritable_name(hevrit_settings *s) {
    s->name = "no-such-folder/out.tga";
}
/* Clears the size that hevrit_settings_init stored, leaving the struct as if the init call had
   been forgotten. */
static void never_initialised(hevrit_settings *s) {
    s->size = 0;
}

/* The code also chooses the path through the test: a row with HEVRIT_WRITE_FAILED must generate
   well and fail in the write, every other row must fail in hevrit_generate. */
static const struct failure_case failure_cases[] = {
    {"mesh 0", mesh_zero, HEVRIT_BAD_SETTINGS, "A mesh size greater than zero is suggested!\n"},
    {"power -1", power_negative, HEVRIT_BAD_SETTINGS, "power factor must be greater than 0\n"},
    {"11 bands", eleven_bands, HEVRIT_BAD_SETTINGS, "sheesh! maximum of 10 dimensions\n"},
    {"no band", no_band, HEVRIT_BAD_SETTINGS, "settings: the spectrum needs at least one band\n"},
    {"format 42", unknown_format, HEVRIT_BAD_SETTINGS, "Don't understand that file type.\n"},
    {"peak and wrapoff", peak_and_wrapoff, HEVRIT_BAD_SETTINGS,
     "-wrapoff and -peak options are mutually exclusive!\n"},
    {"missing start file", missing_start, HEVRIT_BAD_INPUT, "-from: "},
    {"unwritable name", unwritable_name, HEVRIT_WRITE_FAILED, "Couldn't open output file\n"},
    {"size 0", never_initialised, HEVRIT_BAD_SETTINGS, "settings: the struct was not filled"},
};

/* Applies each row to a valid 32 mesh with a fixed seed and expects the row's code and the start
   of its message. The variable code holds the result of the call expected to fail, generate or
   write, so the same two checks at the end serve both paths. */
static void failures_have_kind_and_message(void) {
    for (size_t k = 0; k < sizeof failure_cases / sizeof failure_cases[0]; ++k) {
        const struct failure_case *c = &failure_cases[k];
        hevrit_settings s;
        hevrit_settings_init(&s, sizeof s);
        s.mesh_size = 32;
        s.use_seed = 1;
        s.seed = 1;
        c->spoil(&s);
        hevrit_field *f = NULL;
        char *message = NULL;
        int code = hevrit_generate(&s, NULL, &f, &message);
        if (c->code == HEVRIT_WRITE_FAILED) {
            /* Generation is fine; the save is what fails. */
            CHECK(code == HEVRIT_OK, "%s: generate gave %d", c->what, code);
            if (f == NULL) continue;
            code = hevrit_write_field(&s, NULL, hevrit_field_samples(f), 32, 1, &message);
            /* The failed write must not have created the missing folder on its way. */
            CHECK(access("no-such-folder", F_OK) != 0, "%s: a folder appeared", c->what);
        } else {
            CHECK(f == NULL, "%s: a field despite the failure", c->what);
        }
        CHECK(code == c->code, "%s: code %d, not %d", c->what, code, c->code);
        CHECK(message != NULL && strncmp(message, c->message, strlen(c->message)) == 0,
              "%s: message %s", c->what, message ? message : "(none)");
        hevrit_message_free(message);
        /* f is still NULL here for the rows that generate refuses, so this relies on the free call
           taking NULL. */
        hevrit_field_free(f);
    }
}

/* Writes hand-made samples, without a field from the library: first four values for a 2 x 2 mesh
   with 1.5 among them, then valid values with a side that contradicts mesh_size. */
static void samples_out_of_range_are_refused(void) {
    hevrit_settings s;
    hevrit_settings_init(&s, sizeof s);
    s.mesh_size = 2;
    s.name = "refused.tga";
    const float bad[4] = {0.0f, 1.5f, 0.5f, 1.0f};
    char *message = NULL;
    CHECK(hevrit_write_field(&s, NULL, bad, 2, 0, &message) == HEVRIT_BAD_INPUT, "range");
    CHECK(access("refused.tga", F_OK) != 0, "a file was written from bad samples");
    hevrit_message_free(message);
    const float good[4] = {0.0f, 1.0f, 0.5f, 1.0f};
    /* A side of 3 would mean 9 samples and good holds 4, so the refusal has to come before the
       samples are read. The NULL in the last place shows that a caller may decline the message. */
    CHECK(hevrit_write_field(&s, NULL, good, 3, 0, NULL) == HEVRIT_BAD_INPUT, "side 3 of mesh 2");
}

/* A caller built against the first version of the struct passes its
 * smaller size; one that never set a size is refused. */
static void struct_sizes(void) {
    hevrit_settings s;
    /* A known byte in every place makes any write by the library visible, including one into a
       struct it refuses. */
    memset(&s, 0x5a, sizeof s);
    CHECK(hevrit_settings_init(&s, 4) == HEVRIT_BAD_SETTINGS, "a 4-byte struct accepted");
    /* Four untouched bytes of 0x5a read as an int give 0x5a5a5a5a. */
    CHECK(s.mesh_size == 0x5a5a5a5a, "a refused init wrote the struct");
    CHECK(hevrit_settings_init(&s, sizeof s) == HEVRIT_OK && s.size == sizeof s, "size");
    /* Pins the documented defaults; the option sets depend on some of them, such as the TGA format
       and wrapping being on. */
    CHECK(s.mesh_size == 128 && s.band_count == 1 && s.dimension[0] == 2.15 && s.power == 1.2 &&
              s.wrap == 1 && s.format == HEVRIT_FORMAT_TGA && s.name == NULL,
          "defaults");
    hevrit_run r;
    CHECK(hevrit_run_init(&r, sizeof r) == HEVRIT_OK && r.threads == 0 && r.progress == NULL,
          "run defaults");
    /* A caller of the first interface has no fraction member: whatever lies
     * beyond its struct is not read. */
    s.mesh_size = 16;
    hevrit_field *f = NULL;
    /* The offset of fraction is the size of a struct that ends just before it, so the library must
       treat that member as absent. */
    r.size = offsetof(hevrit_run, fraction);
    r.fraction = (hevrit_fraction_fn)(size_t)1; /* would crash if called */
    CHECK(hevrit_generate(&s, &r, &f, NULL) == HEVRIT_OK && f != NULL, "a first-interface run");
    hevrit_field_free(f);
    f = NULL;
    /* One byte cannot even hold the size member itself. */
    r.size = 1;
    CHECK(hevrit_generate(&s, &r, &f, NULL) == HEVRIT_BAD_SETTINGS && f == NULL,
          "a run struct of size 1 accepted");
    /* Nor is what lies beyond a sixth-interface settings struct: a river
     * width out of range there is never seen. */
    s.river_width = 1.0;
    /* First shows that this width is refused when the struct's full size is given. Without this,
       the acceptance two steps on could not be told from a check that ignores the width. */
    CHECK(hevrit_validate(&s, NULL) == HEVRIT_BAD_SETTINGS, "a river width of 1 accepted");
    /* Same struct and same bad width, but now declared to end before it; only the stated size has
       changed. */
    s.size = offsetof(hevrit_settings, river_width);
    CHECK(hevrit_validate(&s, NULL) == HEVRIT_OK, "a sixth-interface struct read past its end");
    hevrit_settings six;
    /* Filled again so that the four bytes at river_width show whether init stayed inside the
       shorter size it was given. */
    memset(&six, 0x5a, sizeof six);
    CHECK(hevrit_settings_init(&six, offsetof(hevrit_settings, river_width)) == HEVRIT_OK &&
              six.size == offsetof(hevrit_settings, river_width) &&
              memcmp(&six.river_width, "\x5a\x5a\x5a\x5a", 4) == 0,
          "init wrote past a sixth-interface struct");
}

/* Picks the layers of s as the program's -layers reads its words: layer
 * names separated by commas, each alone or with ".tif" for its values. */
static void pick_layers(hevrit_settings *s, const char *words) {
    /* Starting from 0 makes a call replace the earlier choice; deposition_from_c picks twice on
       the same settings. */
    s->mask_count = 0;
    for (const char *w = words; *w != '\0' && s->mask_count < HEVRIT_MASK_LAYERS;) {
        /* length runs to the comma or the end, name stops at a dot as well, so their difference is
           the length of the ending. For "slope.tif" they are 9 and 5, leaving 4 for ".tif"; for
           "rivers" both are 6 and the layer is not exact. */
        const size_t length = strcspn(w, ",");
        const size_t name = strcspn(w, ".,");
        /* The lengths must be equal as well as the characters, so the start of a layer's name does
           not select it. A word that matches no layer adds nothing. */
        for (int layer = 0; layer < HEVRIT_MASK_LAYERS; ++layer)
            if (strlen(hevrit_mask_name(layer)) == name &&
                strncmp(w, hevrit_mask_name(layer), name) == 0) {
                s->mask_layer[s->mask_count] = layer;
                s->mask_exact[s->mask_count] =
                    length - name == 4 && strncmp(w + name, ".tif", 4) == 0;
                ++s->mask_count;
            }
        /* Steps over the comma when there is one: "slope.tif," advances by 9 + 1. After the last
           word w lands on the closing NUL, which ends the loop. */
        w += length + (w[length] == ',' ? 1 : 0);
    }
}

/* The masks: the program's files, and the layers as values. */
static void masks_from_c(const char *program) {
    /* One string feeds both the program's -layers and pick_layers, so the two sides cannot ask for
       different layers. */
    const char *layers = "slope.tif,rivers,splat";
    char command[512];
    snprintf(command, sizeof command, "%s -mesh 48 -seed 2 -erode -masks p- -layers %s >/dev/null",
             program, layers);
    CHECK(system(command) == 0, "%s failed", command);
    hevrit_settings s;
    hevrit_settings_init(&s, sizeof s);
    s.mesh_size = 48;
    s.use_seed = 1;
    s.seed = 2;
    s.erode = 1;
    hevrit_field *f = NULL;
    CHECK(hevrit_generate(&s, NULL, &f, NULL) == HEVRIT_OK, "generate");
    if (f == NULL) return;
    /* The program's files start with p- and these with c-, so both sets can lie in one folder. */
    s.mask_prefix = "c-";
    pick_layers(&s, layers);
    char *message = NULL;
    int code = hevrit_write_masks(&s, NULL, hevrit_field_samples(f), 48, &message);
    CHECK(code == HEVRIT_OK, "write_masks gave %d: %s", code, message ? message : "");
    /* Only slope was asked for with ".tif"; the other two come out as PNG images. */
    CHECK(same_files("p-slope.tif", "c-slope.tif") && same_files("p-rivers.png", "c-rivers.png") &&
              same_files("p-splat.png", "c-splat.png"),
          "the mask files differ");
    hevrit_masks *m = NULL;
    /* The same layers again, this time handed back in m instead of written to files. */
    s.mask_prefix = NULL;
    code = hevrit_compute_masks(&s, NULL, hevrit_field_samples(f), 48, &m, &message);
    CHECK(code == HEVRIT_OK && m != NULL, "compute_masks gave %d: %s", code,
          message ? message : "");
    /* Lakes were not among the layers asked for, so their values must be NULL. The splat is
       fetched by a call of its own, not by layer number. */
    CHECK(hevrit_masks_values(m, HEVRIT_MASK_SLOPE) != NULL &&
              hevrit_masks_values(m, HEVRIT_MASK_LAKES) == NULL && hevrit_masks_splat(m) != NULL,
          "the layers made");
    CHECK(strcmp(hevrit_mask_name(HEVRIT_MASK_WETNESS), "wetness") == 0, "mask name");
    hevrit_masks_free(m);
    hevrit_message_free(message);
    hevrit_field_free(f);
}

/* Tiles, a pyramid, the terrain report and a -from GeoTIFF's place on the
 * map through the C interface: each the program's files or text. */
static void settings_of_seed(hevrit_settings *s, int mesh, int seed) {
    /* Resets every setting to its default, so it has to come before any other assignment to s;
       anything set earlier is lost. */
    hevrit_settings_init(s, sizeof *s);
    s->mesh_size = mesh;
    s->use_seed = 1;
    s->seed = seed;
}

/* Compares four tiles with the program's, then asks for a tile kind that PNG cannot have. The base
   names differ, p and c, so equal files also show that the name is not stored in these PNGs. */
static void tiles_from_c(const char *program) {
    char command[512];
    snprintf(command, sizeof command,
             "%s -mesh 64 -seed 5 -type png -name p.png -tiles 2 >/dev/null", program);
    CHECK(system(command) == 0, "%s failed", command);
    hevrit_settings s;
    settings_of_seed(&s, 64, 5);
    hevrit_field *f = NULL;
    CHECK(hevrit_generate(&s, NULL, &f, NULL) == HEVRIT_OK, "generate");
    if (f == NULL) return;
    s.format = HEVRIT_FORMAT_PNG;
    s.name = "c.png";
    s.use_tiles = 1;
    /* A count of 2 means 2 along each side: 2 x 2 = 4 files, x and y each 0 or 1. */
    s.tiles_count = 2;
    char *message = NULL;
    int code = hevrit_write_field(&s, NULL, hevrit_field_samples(f), 64, 5, &message);
    CHECK(code == HEVRIT_OK, "tiles gave %d: %s", code, message ? message : "");
    const char *tiles[] = {"_x0_y0.png", "_x0_y1.png", "_x1_y0.png", "_x1_y1.png"};
    for (size_t k = 0; k < 4; ++k) {
        char a[64], b[64];
        snprintf(a, sizeof a, "p%s", tiles[k]);
        snprintf(b, sizeof b, "c%s", tiles[k]);
        CHECK(same_files(a, b), "tile %s differs", tiles[k]);
    }
    /* With tiles on, c.png serves only as the pattern for the tiles' names. */
    CHECK(access("c.png", F_OK) != 0, "the one file written beside the tiles");
    hevrit_message_free(message);
    /* Unity tiles are RAW16 only: the program's refusal. */
    s.tiles_kind = HEVRIT_TILES_UNITY;
    code = hevrit_write_field(&s, NULL, hevrit_field_samples(f), 64, 5, &message);
    CHECK(code == HEVRIT_BAD_SETTINGS && message != NULL && strncmp(message, "-tiles", 6) == 0,
          "unity PNG tiles gave %d: %s", code, message ? message : "");
    hevrit_message_free(message);
    hevrit_field_free(f);
}

/* The library is given settings here, not a field: hevrit_write_pyramid generates the terrain
   itself and reports the seed it used. Both sides write the same names, so the library works in
   the subfolder c and the comparison is made from the folder above it. */
static void pyramid_from_c(const char *program) {
    char command[512];
    snprintf(command, sizeof command,
             "%s -mesh 64 -seed 3 -type pgm -name p.pgm -preview pp.png -pyramid 3 >/dev/null",
             program);
    CHECK(system(command) == 0, "%s failed", command);
    hevrit_settings s;
    settings_of_seed(&s, 64, 3);
    s.format = HEVRIT_FORMAT_PGM;
    s.name = "p.pgm"; /* PGM headers record the name: the same, in a folder of its own */
    s.preview_name = "pp.png";
    CHECK(mkdir("c", 0700) == 0 && chdir("c") == 0, "folder");
    int seed = 0;
    char *message = NULL;
    int code = hevrit_write_pyramid(&s, NULL, 3, &seed, &message);
    CHECK(code == HEVRIT_OK && seed == 3, "pyramid gave %d: %s", code, message ? message : "");
    /* Must come before the comparisons, whose paths start from the outer folder, and before the
       later tests, which use that folder too. */
    CHECK(chdir("..") == 0, "folder");
    /* Three levels give the full-size file plus _lod1 and _lod2, for the height file and for the
       preview alike. */
    const char *files[] = {"p.pgm",  "p_lod1.pgm",  "p_lod2.pgm",
                           "pp.png", "pp_lod1.png", "pp_lod2.png"};
    for (size_t k = 0; k < 6; ++k) {
        char b[64];
        snprintf(b, sizeof b, "c/%s", files[k]);
        CHECK(same_files(files[k], b), "pyramid file %s differs", files[k]);
    }
    hevrit_message_free(message);
    /* 64 halves into 6 levels of 2 or more, not 7. */
    code = hevrit_write_pyramid(&s, NULL, 7, NULL, &message);
    /* Halving gives 64, 32, 16, 8, 4, 2, which is six levels; a seventh would have side 1. */
    CHECK(code == HEVRIT_BAD_SETTINGS && message != NULL &&
              strcmp(message,
                     "-pyramid: a mesh of 64 does not halve evenly into 7 levels of 2 or "
                     "more\n") == 0,
          "7 levels gave %d: %s", code, message ? message : "");
    hevrit_message_free(message);
}

static void terrain_report_from_c(const char *program) {
    char command[512];
    snprintf(command, sizeof command, "%s -mesh 64 -seed 5 -erode -stats > stats.txt", program);
    CHECK(system(command) == 0, "%s failed", command);
    long size = 0;
    unsigned char *printed = read_file("stats.txt", &size);
    /* read_file returns bytes without an end mark; strstr and strcmp below need one. */
    if (printed != NULL) printed[size] = '\0';
    /* Skips whatever the program prints before the report. The comparison then runs to the end of
       the output, so the report must also be the last thing printed. */
    const char *report_start = printed ? strstr((const char *)printed, "terrain statistics") : NULL;
    hevrit_settings s;
    settings_of_seed(&s, 64, 5);
    s.erode = 1;
    hevrit_field *f = NULL;
    CHECK(hevrit_generate(&s, NULL, &f, NULL) == HEVRIT_OK, "generate");
    if (f != NULL && printed != NULL) {
        hevrit_terrain m;
        /* The caller states the size before the call, as for the other structs; the call with size
           0 further down must be refused. */
        m.size = sizeof m;
        char *report = NULL;
        char *message = NULL;
        int code =
            hevrit_measure_terrain(&s, NULL, hevrit_field_samples(f), 64, &m, &report, &message);
        CHECK(code == HEVRIT_OK && report != NULL, "measure gave %d: %s", code,
              message ? message : "");
        CHECK(report_start != NULL && report != NULL && strcmp(report, report_start) == 0,
              "the report is not the program's:\n%s", report ? report : "");
        /* The hypsometric integral of a 0..1 field lies inside 0..1. */
        CHECK(m.hypsometric_integral > 0.0 && m.hypsometric_integral < 1.0, "integral %g",
              m.hypsometric_integral);
        hevrit_message_free(report);
        m.size = 0;
        code = hevrit_measure_terrain(&s, NULL, hevrit_field_samples(f), 64, &m, NULL, &message);
        CHECK(code == HEVRIT_BAD_SETTINGS, "a measures struct without its size accepted");
        hevrit_message_free(message);
    }
    /* report_start points into this buffer, so it is freed only after the comparison. */
    free(printed);
    hevrit_field_free(f);
}

/* The program first makes placed.tif with a position on the map, then reads it back and writes
   p.tif. The library reads the same placed.tif, and its own file must match p.tif, position
   included. */
static void placement_from_c(const char *program) {
    char command[512];
    snprintf(
        command, sizeof command,
        "%s -mesh 32 -seed 4 -type tif -name placed.tif -geo 32633 500000 5200000 30 >/dev/null"
        " && %s -from placed.tif -seed 9 -type tif -name p.tif >/dev/null",
        program, program);
    CHECK(system(command) == 0, "%s failed", command);
    hevrit_settings s;
    /* No side is given, as in the program's command: with from_name set, it comes from the file.
       Without a start file a mesh of 0 is refused, as mesh_zero shows. */
    settings_of_seed(&s, 0, 9);
    s.from_name = "placed.tif";
    hevrit_field *f = NULL;
    CHECK(hevrit_generate(&s, NULL, &f, NULL) == HEVRIT_OK, "generate from a GeoTIFF");
    if (f == NULL) return;
    hevrit_placement *place = hevrit_field_placement(f);
    CHECK(place != NULL, "the GeoTIFF's placement was lost");
    /* From here s describes the field in hand and no longer the file it came from; mesh_size must
       now agree with the side passed to the write. */
    s.from_name = NULL;
    s.mesh_size = 32;
    s.format = HEVRIT_FORMAT_TIF;
    s.name = "c.tif";
    /* The settings hold only the pointer, so place has to outlive both writes below. */
    s.placement = place;
    int code = hevrit_write_field(&s, NULL, hevrit_field_samples(f), 32, 9, NULL);
    CHECK(code == HEVRIT_OK && same_files("p.tif", "c.tif"), "the placed TIFF differs (%d)", code);
    /* A -geo of the caller's places it elsewhere, as the program's does. */
    snprintf(command, sizeof command,
             "%s -from placed.tif -seed 9 -type tif -name q.tif -geo 4326 10 50 0.001 >/dev/null",
             program);
    CHECK(system(command) == 0, "%s failed", command);
    s.use_geo = 1;
    s.geo_epsg = 4326;
    s.geo_west = 10;
    s.geo_north = 50;
    s.geo_pixel_size = 0.001;
    s.name = "d.tif";
    code = hevrit_write_field(&s, NULL, hevrit_field_samples(f), 32, 9, NULL);
    CHECK(code == HEVRIT_OK && same_files("q.tif", "d.tif"), "-geo over a placement (%d)", code);
    /* s.placement still holds this pointer; settings_of_seed clears it before s is used again. */
    hevrit_placement_free(place);
    hevrit_field_free(f);
    /* A field not read from a GeoTIFF has no placement. */
    settings_of_seed(&s, 16, 1);
    CHECK(hevrit_generate(&s, NULL, &f, NULL) == HEVRIT_OK && hevrit_field_placement(f) == NULL,
          "a placement from nowhere");
    hevrit_field_free(f);
}

/* The deposition layer and wider rivers: the field keeps what erosion
 * changed when the layer is asked for, and the masks of it are the
 * program's files and values. */
static void deposition_from_c(const char *program) {
    /* Deposition is asked for twice, as values and as an image, which pick_layers turns into two
       entries for one layer. */
    const char *layers = "deposition.tif,deposition,rivers";
    char command[512];
    snprintf(command, sizeof command,
             "%s -mesh 48 -seed 6 -erode -masks p- -layers %s -riverwidth 0.05 >/dev/null", program,
             layers);
    CHECK(system(command) == 0, "%s failed", command);
    hevrit_settings s;
    settings_of_seed(&s, 48, 6);
    s.erode = 1;
    /* A field made without the layer, kept as the reference for the check that recording the
       change leaves the heights alone. */
    hevrit_field *plain = NULL;
    CHECK(hevrit_generate(&s, NULL, &plain, NULL) == HEVRIT_OK &&
              hevrit_field_erosion_change(plain) == NULL,
          "an erosion change nobody asked for");
    /* No prefix: generate writes nothing. */
    pick_layers(&s, "deposition");
    hevrit_field *f = NULL;
    char *message = NULL;
    int code = hevrit_generate(&s, NULL, &f, &message);
    CHECK(code == HEVRIT_OK, "generate with deposition gave %d: %s", code, message ? message : "");
    hevrit_message_free(message);
    message = NULL;
    /* Either pointer may be the missing one, but a NULL f leaves only plain to free. */
    if (f == NULL || plain == NULL) {
        hevrit_field_free(plain);
        return;
    }
    /* Read through f and not freed separately, so f is kept until the last comparison with change
       is done. */
    const float *change = hevrit_field_erosion_change(f);
    CHECK(change != NULL, "no erosion change");
    CHECK(
        memcmp(hevrit_field_samples(f), hevrit_field_samples(plain), 48 * 48 * sizeof(float)) == 0,
        "recording the change moved the heights");
    s.mask_prefix = "c-";
    pick_layers(&s, layers);
    s.river_width = 0.05;
    /* Without the change the layer is refused by the library's words. */
    code = hevrit_write_masks(&s, NULL, hevrit_field_samples(f), 48, &message);
    CHECK(code == HEVRIT_BAD_INPUT && message != NULL && strstr(message, "deposition") != NULL,
          "deposition without the change gave %d: %s", code, message ? message : "");
    hevrit_message_free(message);
    message = NULL;
    /* The write call receives bare samples, from which the change cannot be worked out; the caller
       has to hand it over in the settings. */
    s.erosion_change = change;
    code = hevrit_write_masks(&s, NULL, hevrit_field_samples(f), 48, &message);
    CHECK(code == HEVRIT_OK, "write_masks gave %d: %s", code, message ? message : "");
    CHECK(same_files("p-deposition.tif", "c-deposition.tif") &&
              same_files("p-deposition.png", "c-deposition.png") &&
              same_files("p-rivers.png", "c-rivers.png"),
          "the deposition or river files differ");
    hevrit_masks *m = NULL;
    s.mask_prefix = NULL;
    code = hevrit_compute_masks(&s, NULL, hevrit_field_samples(f), 48, &m, &message);
    const float *values = hevrit_masks_values(m, HEVRIT_MASK_DEPOSITION);
    /* Compared as bytes: the layer must hold the recorded change itself, with no scaling or
       rounding. */
    CHECK(
        code == HEVRIT_OK && values != NULL && memcmp(values, change, 48 * 48 * sizeof(float)) == 0,
        "the deposition values are not the change (%d)", code);
    hevrit_masks_free(m);
    hevrit_message_free(message);
    hevrit_field_free(f);
    hevrit_field_free(plain);
}

/* A -from DEM whose surroundings hold no value: the samples are 0 there,
 * and every file written is the program's, the float TIFF with the file's
 * mark or the caller's no-data value in those cells. */
struct nodata_case {
    const char *options; /* the program's, after -from dem.tif */
    int format;
    /* Must repeat by hand what options says; the peak's place, 0.3 0.6, is not in the table but
       set in nodata_from_c. */
    int erode, craters, use_peak, use_nodata;
    double nodata;
};

static const struct nodata_case nodata_cases[] = {
    {"-type tif", HEVRIT_FORMAT_TIF, 0, 0, 0, 0, 0.0},
    {"-erode -type tif -nodata 5", HEVRIT_FORMAT_TIF, 1, 0, 0, 1, 5.0},
    /* Craters land on the cells too; the files still show them lowest. */
    {"-erode -craters -peak 0.3 0.6 -type png", HEVRIT_FORMAT_PNG, 1, 1, 1, 0, 0.0},
};

static void nodata_from_c(const char *program) {
    /* Cuts a 40 x 40 window as 32-bit floats. The window has to contain both cells with a value
       and cells without, which the count of marked cells below confirms. */
    CHECK(system("gdal_translate -q -srcwin 0 0 40 40 -ot Float32 "
                 "/usr/lib/R/site-library/terra/ex/elev.tif dem.tif") == 0,
          "the DEM cut (gdal-bin and r-cran-terra)");
    for (size_t k = 0; k < sizeof nodata_cases / sizeof nodata_cases[0]; ++k) {
        const struct nodata_case *c = &nodata_cases[k];
        char command[512];
        snprintf(command, sizeof command, "%s -from dem.tif -seed 9 %s -name dem-p >/dev/null",
                 program, c->options);
        CHECK(system(command) == 0, "%s failed", command);
        hevrit_settings s;
        settings_of_seed(&s, 0, 9);
        s.from_name = "dem.tif";
        s.erode = c->erode;
        s.craters = c->craters;
        s.use_peak = c->use_peak;
        /* Set for every row, but use_peak decides whether the peak is applied. */
        s.peak_x = 0.3f;
        s.peak_y = 0.6f;
        hevrit_field *f = NULL;
        CHECK(hevrit_generate(&s, NULL, &f, NULL) == HEVRIT_OK, "generate from %s", c->options);
        if (f == NULL) continue;
        const unsigned char *cells = hevrit_field_nodata_cells(f);
        const char *mark = hevrit_field_nodata_mark(f);
        CHECK(cells != NULL && mark != NULL && strcmp(mark, "-32768") == 0, "the cells' mark");
        if (cells == NULL) {
            hevrit_field_free(f);
            continue;
        }
        /* zero counts only marked cells whose height is 0, so zero == marked means that every
           marked cell is 0, even after erosion, craters or a peak. An unmarked cell may be 0 too
           without upsetting the check. The upper bound of 1600 makes sure some cells hold real
           heights. */
        size_t marked = 0, zero = 0;
        const float *h = hevrit_field_samples(f);
        for (size_t i = 0; i < 40 * 40; ++i) {
            marked += cells[i] != 0;
            zero += cells[i] != 0 && h[i] == 0.0f;
        }
        CHECK(marked > 100 && marked < 40 * 40 && zero == marked,
              "%s: %zu cells marked, %zu of them 0", c->options, marked, zero);
        hevrit_placement *place = hevrit_field_placement(f);
        s.from_name = NULL;
        s.mesh_size = 40;
        s.format = c->format;
        s.name = "dem-c";
        s.placement = place;
        s.use_nodata = c->use_nodata;
        s.nodata = c->nodata;
        /* cells and mark were both obtained from f, which is therefore freed only after the
           writes. */
        s.nodata_cells = cells;
        s.nodata_mark = mark;
        char *message = NULL;
        int code = hevrit_write_field(&s, NULL, h, 40, 9, &message);
        CHECK(code == HEVRIT_OK && same_files("dem-p", "dem-c"), "%s: the files differ (%d: %s)",
              c->options, code, message ? message : "");
        hevrit_message_free(message);
        /* Without the cells a float TIFF holds the lowest height there. */
        if (c->format == HEVRIT_FORMAT_TIF) {
            s.nodata_cells = NULL;
            s.name = "dem-d";
            /* The same heights written without the cells must give a different file; otherwise the
               equality above would not show that the cells were used. */
            CHECK(hevrit_write_field(&s, NULL, h, 40, 9, NULL) == HEVRIT_OK &&
                      !same_files("dem-p", "dem-d"),
                  "%s: the cells left no mark", c->options);
        }
        hevrit_placement_free(place);
        hevrit_field_free(f);
    }
}

static void version_and_formats(void) {
    /* The literal has to be changed together with the library's version. */
    CHECK(strcmp(hevrit_version(), "1.2") == 0, "version %s", hevrit_version());
    /* The header gives the interface this test was built with, the call that of the library it
       runs with; a newer library is accepted. */
    CHECK(hevrit_c_interface() >= HEVRIT_C_INTERFACE, "interface");
    CHECK(hevrit_format_code("PNG") == HEVRIT_FORMAT_PNG, "PNG");
    CHECK(hevrit_format_code("tif") == HEVRIT_FORMAT_TIF, "tif");
    CHECK(strcmp(hevrit_stage_name(HEVRIT_STAGE_EROSION), "erosion") == 0, "stage name");
    /* A format name must match as a whole: neither its beginning nor a longer word may pass for
       it. */
    CHECK(hevrit_format_code("pn") == -1 && hevrit_format_code("pngs") == -1, "partial words");
}

/* Exits with 2 when the test could not start, 1 when a check failed and 0 otherwise. */
int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <hevrit program>\n", argv[0]);
        return 2;
    }
    /* A writable array, since mkdtemp puts the chosen name in place of the X's. */
    char folder[] = "/tmp/hevrit-c-XXXXXX";
    /* The tests use bare file names and so rely on this folder being current. The program is
       started from here as well, so its path must be absolute or found through PATH. */
    if (mkdtemp(folder) == NULL || chdir(folder) != 0) return 2;
    files_are_the_programs(argv[1]);
    failures_have_kind_and_message();
    samples_out_of_range_are_refused();
    struct_sizes();
    version_and_formats();
    masks_from_c(argv[1]);
    tiles_from_c(argv[1]);
    pyramid_from_c(argv[1]);
    terrain_report_from_c(argv[1]);
    placement_from_c(argv[1]);
    deposition_from_c(argv[1]);
    nodata_from_c(argv[1]);
    /* Each test has left the temporary folder current again, so the shell's PWD names it;
       pyramid_from_c is the one that leaves it for a while. */
    if (system("rm -rf -- \"$PWD\"") != 0) fprintf(stderr, "could not remove %s\n", folder);
    if (failures == 0) puts("C interface: all checks passed");
    return failures == 0 ? 0 : 1;
}
