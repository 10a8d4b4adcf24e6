/* hevrit's C interface: the library through plain C types, for C programs
 * and for every language that binds to C (Python's package binds to it).
 * It stays compatible within a major version: structs only grow at their
 * end and carry their size, and no function changes its meaning.
 *
 *     #include <hevrit/hevrit_c.h>
 *
 *     hevrit_settings s;
 *     hevrit_settings_init(&s, sizeof s);   // every member has its default
 *     s.mesh_size = 1024;
 *     s.use_seed = 1;
 *     s.seed = 42;
 *     hevrit_field *f = NULL;
 *     char *message = NULL;
 *     if (hevrit_generate(&s, NULL, &f, &message) != HEVRIT_OK) {
 *         fputs(message, stderr);
 *         hevrit_message_free(message);
 *         return 1;
 *     }
 *     const float *h = hevrit_field_samples(f);  // line after line
 *     s.format = HEVRIT_FORMAT_PNG;
 *     s.name = "terrain.png";
 *     hevrit_write_field(&s, NULL, h, hevrit_field_side(f), hevrit_field_seed(f), NULL);
 *     hevrit_field_free(f);
 *
 * Everything the C++ header <hevrit/hevrit.h> says holds here too: the
 * same seed and settings give the same samples on every machine and for
 * every thread count, the files are byte for byte the hevrit program's, and
 * the library never prints, never exits and keeps nothing between calls.
 * Every function may be called from several threads at once.
 *
 * Results. Each call that can fail returns HEVRIT_OK (0) or the kind of
 * failure, one of the HEVRIT_BAD_* codes below. When message is not NULL,
 * a failure also stores there the text the hevrit program prints for it
 * (one or more lines, each ending in a line break), allocated by the
 * library: release it with hevrit_message_free. On success *message is set
 * to NULL. Settings are checked whole before any work, with the messages
 * of the command line.
 *
 * Growth. A settings or run struct starts with its size. Fill it with
 * hevrit_settings_init or hevrit_run_init, passing the sizeof your header
 * gives: a library built from a later header reads only the members your
 * struct has and gives the later ones their defaults. */
#ifndef HEVRIT_C_H
#define HEVRIT_C_H

#include <stddef.h>
#include <stdint.h>

#include "export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface; it grows by one whenever a member or a
 * function is added. */
#define HEVRIT_C_INTERFACE 7

/* What a call returns. */
#define HEVRIT_OK 0
#define HEVRIT_BAD_SETTINGS 1  /* a setting breaks a rule; nothing was done */
#define HEVRIT_BAD_INPUT 2     /* a file or start field that cannot be used */
#define HEVRIT_OUT_OF_MEMORY 3 /* the memory the call needs was not there */
#define HEVRIT_WRITE_FAILED 4  /* a file could not be written; it is removed */
#define HEVRIT_INTERNAL 5      /* a fault of the library itself */

/* The file formats, as the -type words. */
#define HEVRIT_FORMAT_PGM 0 /* 16-bit text PGM */
#define HEVRIT_FORMAT_TGA 1 /* 24-bit TGA, the default */
#define HEVRIT_FORMAT_PNG 2 /* 16-bit grey PNG */
#define HEVRIT_FORMAT_PG8 3 /* 8-bit binary PGM */
#define HEVRIT_FORMAT_OCT 4 /* Octave text matrix */
#define HEVRIT_FORMAT_MAT 5 /* MAT-file Level 4 matrix */
#define HEVRIT_FORMAT_R16 6 /* raw 16-bit little-endian heights */
#define HEVRIT_FORMAT_TIF 7 /* 32-bit float TIFF of the values 0..1 */
#define HEVRIT_FORMAT_EXR 8 /* OpenEXR of 32-bit floats (or halves); where built */

/* The streams progress text belongs on. */
#define HEVRIT_STREAM_OUT 0
#define HEVRIT_STREAM_ERR 1

/* Most bands a spectrum may have. */
#define HEVRIT_MAX_BANDS 10

/* The mask layers, as the -layers words; values are stable. */
#define HEVRIT_MASK_FLOW 0       /* samples draining through each sample */
#define HEVRIT_MASK_RIVERS 1     /* 1 where the drained share reaches river_area */
#define HEVRIT_MASK_LAKES 2      /* depth of standing water */
#define HEVRIT_MASK_SLOPE 3      /* degrees at the pictures' relief */
#define HEVRIT_MASK_CURVATURE 4  /* the Laplacian of the heights */
#define HEVRIT_MASK_WETNESS 5    /* topographic wetness index */
#define HEVRIT_MASK_DEPOSITION 6 /* what erosion changed; needs erosion_change */
#define HEVRIT_MASK_SPLAT 7      /* rock, grass, sand, snow weights, 4 bytes a sample */
#define HEVRIT_MASK_LAYERS 8

/* The tile layouts of -tiles. */
#define HEVRIT_TILES_GRID 0   /* any side and format: <name>_x<i>_y<j> */
#define HEVRIT_TILES_UNREAL 1 /* Unreal landscape sizes, PNG or r16: <name>_x<i>_y<j> */
#define HEVRIT_TILES_UNITY 2  /* Unity terrain sizes 2^n + 1, r16: <name>_X<i>_Z<j> */

/* Where on the map the GeoTIFF a field was started from lies, as
 * hevrit_field_placement gives it. */
typedef struct hevrit_placement hevrit_placement;

/* The settings of a run, one member (or a use_ flag and its values) per
 * option of the command line, with the same defaults. Flags are 0 or not. */
typedef struct hevrit_settings {
    size_t size; /* sizeof (hevrit_settings), set by hevrit_settings_init */

    int mesh_size; /* -mesh, 128; with from_name, 0 takes the file's side */

    /* -dimension and -adim: band 0 is the main band (weight 1), 2.15. */
    int band_count; /* 1 */
    double dimension[HEVRIT_MAX_BANDS];
    double weight[HEVRIT_MAX_BANDS];

    double power;  /* -power, 1.2 */
    int use_limit; /* -limit low high */
    double limit_low, limit_high;
    int use_seed; /* -seed; without it the seed comes from the clock */
    int seed;

    int craters; /* -craters density depth size, 1 1 1 */
    double crater_density, crater_depth, crater_size;
    int wrap; /* 1; 0 is -wrapoff */

    int erode; /* -erode amount talus, 1 40 */
    double erode_amount, erode_talus;
    const char *from_name; /* -from: the heightfield file to start from */

    int use_peak; /* -peak x y */
    float peak_x, peak_y;

    /* -bpfilter, -brfilter (frequency, Q), -lpfilter, -hpfilter (frequency,
     * order). */
    int use_band_pass;
    double band_pass_freq, band_pass_q;
    int use_band_reject;
    double band_reject_freq, band_reject_q;
    int use_low_pass;
    double low_pass_freq, low_pass_order;
    int use_high_pass;
    double high_pass_freq, high_pass_order;

    int format;               /* -type, HEVRIT_FORMAT_TGA */
    const char *name;         /* -name; NULL: the format's default name */
    const char *input_name;   /* -input: stored, never read */
    int edge;                 /* -edge */
    const char *preview_name; /* -preview; NULL: none */
    const char *normals_name; /* -normals; NULL: none */
    double water;             /* -water, 0: none */
    int use_relief;           /* -relief; without it, mesh size / 8 */
    double relief;
    int green_down; /* -green dx */

    /* Interface 3: the masks. */
    const char *mask_prefix;            /* -masks: files are this followed by the layer's name */
    int mask_count;                     /* -layers: how many entries below; 0: the default set */
    int mask_layer[HEVRIT_MASK_LAYERS]; /* HEVRIT_MASK_ values */
    int mask_exact[HEVRIT_MASK_LAYERS]; /* 1: the .tif of the values; 0: the .png picture */
    double river_area;                  /* -rivers, 0.001 */
    double rock_slope, snow_height, sand_wetness; /* -splat, 45 0.8 2 */

    /* Interface 4. */
    int world; /* -world: every mesh size of a seed shows the same landscape */

    /* Interface 5: float heights and the map. */
    int exr_half;    /* -half: EXR samples as 16-bit halves */
    int use_heights; /* -heights low high: the float formats store low + h (high - low) */
    double heights_low, heights_high;
    int use_geo; /* -geo epsg west north pixel_size [area|point]: a GeoTIFF */
    int geo_epsg;
    double geo_west, geo_north, geo_pixel_size;
    int geo_pixel_is_point;
    int use_nodata; /* -nodata value */
    double nodata;

    /* Interface 6: tiles and the place on the map of a -from GeoTIFF. */
    int use_tiles;  /* -tiles [unreal|unity] count: count x count files sharing their edges */
    int tiles_kind; /* HEVRIT_TILES_GRID */
    int tiles_count;
    /* The placement of the GeoTIFF the samples were started from (from
     * hevrit_field_placement); a float TIFF written keeps it, as the
     * program's -from does, unless use_geo places it elsewhere. NULL: none. */
    const hevrit_placement *placement;

    /* Interface 7: wider rivers, the deposition layer and a -from file's
     * cells that hold no value. */
    double river_width; /* -riverwidth, 0: rivers one sample wide */
    /* What the erosion stage changed, side x side values line after line
     * as the samples (hevrit_field_erosion_change): the deposition layer of
     * hevrit_write_masks and hevrit_compute_masks, refused without it.
     * NULL: none. */
    const float *erosion_change;
    /* The cells that hold no value, side x side bytes line after line as
     * the samples, 1 for such a cell (hevrit_field_nodata_cells), and the
     * no-data mark of the file they came from (hevrit_field_nodata_mark).
     * The samples count as read from a file, as with from_name: a float
     * TIFF holds the no-data value in those cells, as the program's -from
     * writes it (nodata with use_nodata; else the mark when the TIFF is
     * placed on the map; else NaN), and every other file shows them as the
     * lowest height, 0. NULL: none. */
    const unsigned char *nodata_cells;
    const char *nodata_mark;
} hevrit_settings;

/* Receives progress text in the order the program prints it: stream is
 * HEVRIT_STREAM_OUT for the progress lines and dots, HEVRIT_STREAM_ERR for
 * messages of the PNG and TIFF libraries that do not stop the save. text
 * holds length bytes and a terminating 0; it lives until the call returns.
 * Called from the calling thread or, while craters are stamped, from one
 * worker thread at a time. */
typedef void (*hevrit_progress_fn)(void *user, int stream, const char *text, size_t length);

/* The stages that report how far they have come; values are stable and
 * new stages are only appended. */
#define HEVRIT_STAGE_BAND_FILL 0
#define HEVRIT_STAGE_TRANSFORM 1
#define HEVRIT_STAGE_EROSION 2
#define HEVRIT_STAGE_CRATERS 3
#define HEVRIT_STAGE_SAVE 4
#define HEVRIT_STAGE_PICTURES 5
#define HEVRIT_STAGE_TILES 6
#define HEVRIT_STAGE_MASKS 7

/* Receives how far a stage has come, for a progress bar: for each stage
 * that runs, (stage, 0, total) first, then (stage, done, total) with done
 * rising, at most about ten times a second, and last (stage, total,
 * total). total is fixed for a stage and at least 1; only done / total
 * means something. Stages may overlap. Called from one thread the call
 * starts for it, never from the calling thread and never twice at once;
 * every call has returned when the library call does. The work never waits
 * for it and the samples never depend on it. */
typedef void (*hevrit_fraction_fn)(void *user, int stage, uint64_t done, uint64_t total);

/* How a call runs. A NULL run pointer means the defaults. */
typedef struct hevrit_run {
    size_t size; /* sizeof (hevrit_run), set by hevrit_run_init */
    int threads; /* worker threads; 0: one per core (the result never depends on it) */
    hevrit_progress_fn progress; /* NULL: the text is dropped */
    void *user;                  /* handed to progress and fraction unchanged */
    /* Interface 2. */
    hevrit_fraction_fn fraction; /* NULL: no fractions */
} hevrit_run;

/* A finished field: side x side floats in [0, 1], line after line, as a
 * written picture shows them (see <hevrit/hevrit.h>). */
typedef struct hevrit_field hevrit_field;

/* The library's version, "major.minor", as <hevrit/hevrit.h> says. */
HEVRIT_API const char *hevrit_version(void);

/* The HEVRIT_C_INTERFACE the library was built with: at least the caller's
 * when every function and member the caller uses is there. */
HEVRIT_API int hevrit_c_interface(void);

/* The name of a HEVRIT_STAGE_ value ("band fill", "transform", "erosion",
 * "craters", "save", "pictures", "tiles", "masks"; "stage" for another). */
HEVRIT_API const char *hevrit_stage_name(int stage);

/* Fill *s (size bytes, normally sizeof *s) or *r with the defaults and set
 * its size member. A size smaller than the first version of the struct is
 * HEVRIT_BAD_SETTINGS and leaves the struct alone. */
HEVRIT_API int hevrit_settings_init(hevrit_settings *s, size_t size);
HEVRIT_API int hevrit_run_init(hevrit_run *r, size_t size);

/* The HEVRIT_FORMAT_ code of a -type word ("png", in any case), or -1. */
HEVRIT_API int hevrit_format_code(const char *word);

/* Checks every rule of *s, in the order the program does, without doing
 * any work: HEVRIT_OK or HEVRIT_BAD_SETTINGS with the first rule broken. */
HEVRIT_API int hevrit_validate(const hevrit_settings *s, char **message);

/* Generates the field of *s and stores it in *field, which the caller
 * releases with hevrit_field_free (*field is NULL after a failure). With
 * from_name set the run starts from that file's heights instead of a
 * synthesis, as the program's -from does; cells the file marks as holding
 * no value are the lowest height, 0 (see hevrit_field_nodata_cells). The
 * layers of s need no mask_prefix here: nothing is written. */
HEVRIT_API int hevrit_generate(const hevrit_settings *s, const hevrit_run *run,
                               hevrit_field **field, char **message);

/* The same, starting from side x side heights of the caller's (line after
 * line, finite), which side must equal s->mesh_size: they are rescaled,
 * eroded and cratered as *s says; from_name is not read. */
HEVRIT_API int hevrit_generate_from(const hevrit_settings *s, const hevrit_run *run,
                                    const float *start, int side, hevrit_field **field,
                                    char **message);

/* The field's side N, its N x N samples (valid until hevrit_field_free;
 * the caller may change them), the seed it was made from and where its
 * highest sample lies. */
HEVRIT_API int hevrit_field_side(const hevrit_field *field);
HEVRIT_API float *hevrit_field_samples(hevrit_field *field);
HEVRIT_API int hevrit_field_seed(const hevrit_field *field);
HEVRIT_API void hevrit_field_peak(const hevrit_field *field, int *line, int *position);
/* Releases the field; NULL is allowed. */
HEVRIT_API void hevrit_field_free(hevrit_field *field);

/* Interface 7. What the erosion stage changed, side x side values line
 * after line as the samples (see erosion_change): made when s->erode is
 * set and the layers list HEVRIT_MASK_DEPOSITION; NULL otherwise. */
HEVRIT_API const float *hevrit_field_erosion_change(const hevrit_field *field);
/* Interface 7. The cells of the file the field was started from
 * (from_name) that hold no value, side x side bytes line after line as the
 * samples, 1 for such a cell (the samples are 0 there), and the file's
 * no-data mark ("-32768", "nan"), for the members of the same names; NULL
 * when the file marked none or the field was not read from a file. Both
 * live until hevrit_field_free. */
HEVRIT_API const unsigned char *hevrit_field_nodata_cells(const hevrit_field *field);
HEVRIT_API const char *hevrit_field_nodata_mark(const hevrit_field *field);

/* A copy of the place on the map of the GeoTIFF the field was started from
 * (from_name), for the placement member of later writes; NULL when the
 * file had none or the field was not read from a file. Release it with
 * hevrit_placement_free (NULL is allowed). */
HEVRIT_API hevrit_placement *hevrit_field_placement(const hevrit_field *field);
HEVRIT_API void hevrit_placement_free(hevrit_placement *placement);

/* Writes side x side samples (line after line, each in [0, 1]; side must
 * equal s->mesh_size) in s->format under s->name, as the program does; PGM
 * headers record seed. A file that cannot be written is removed; what was
 * under its name before stays. */
HEVRIT_API int hevrit_write_field(const hevrit_settings *s, const hevrit_run *run,
                                  const float *samples, int side, int seed, char **message);

/* Writes the pictures *s names (preview_name, normals_name) of the samples,
 * as the program's -preview and -normals do; nothing when it names none. */
HEVRIT_API int hevrit_write_pictures(const hevrit_settings *s, const hevrit_run *run,
                                     const float *samples, int side, char **message);

/* Writes the mask files *s asks for (mask_prefix, the layers), as the
 * program's -masks does: every file lands or none; nothing without a
 * prefix. */
HEVRIT_API int hevrit_write_masks(const hevrit_settings *s, const hevrit_run *run,
                                  const float *samples, int side, char **message);

/* The layers *s lists (all but deposition when it lists none) of the
 * samples as values (deposition: those of s->erosion_change), stored in *masks, which the caller
 * releases with hevrit_masks_free; mask_prefix is not needed. */
typedef struct hevrit_masks hevrit_masks;
HEVRIT_API int hevrit_compute_masks(const hevrit_settings *s, const hevrit_run *run,
                                    const float *samples, int side, hevrit_masks **masks,
                                    char **message);
/* side x side values of a layer, line after line; NULL for a layer not
 * made and for the splat map, whose 4 bytes a sample hevrit_masks_splat
 * gives (NULL when not made). */
HEVRIT_API const float *hevrit_masks_values(const hevrit_masks *masks, int layer);
HEVRIT_API const unsigned char *hevrit_masks_splat(const hevrit_masks *masks);
HEVRIT_API void hevrit_masks_free(hevrit_masks *masks);
/* The -layers word of a HEVRIT_MASK_ value, or NULL. */
HEVRIT_API const char *hevrit_mask_name(int layer);

/* Writes the same world at s->mesh_size, half of it, a quarter, ... in
 * levels files, as the program's -pyramid does: world is set for every
 * level, level l (from 0) goes under the name with "_lod<l>" before its
 * extension, its pictures likewise and its masks under mask_prefix
 * followed by "lod<l>_"; every level is the world run of its size. Without
 * use_seed every level takes one seed from the clock; *seed (when not
 * NULL) receives the seed used. Refused when the mesh does not halve evenly
 * down to a side of 2, or with from_name. */
HEVRIT_API int hevrit_write_pyramid(const hevrit_settings *s, const hevrit_run *run, int levels,
                                    int *seed, char **message);

/* The measurements of a field the program's -stats prints, as the
 * terrain report of <hevrit/hevrit.h> describes them; NaN where the field
 * cannot give one. Areas and lengths count samples, slopes are in units of
 * the relief per sample. */
typedef struct hevrit_terrain {
    size_t size; /* sizeof (hevrit_terrain), set by the caller */
    double drainage_exponent, hack_exponent, concavity, hypsometric_integral;
    double median_slope, flat_share, curvature_skewness, spectral_slope;
    double hillslope_length, closed_depressions, slope_pile_up, border_ratio, diagonal_steps;
} hevrit_terrain;

/* Measures side x side samples (each in [0, 1], as written; side must
 * equal s->mesh_size; the field drains to its lowest sample when s->wrap
 * is set, through its border otherwise). Fills *measures when not NULL (only its size bytes) and,
 * when report is not NULL, stores there the report text -stats prints,
 * allocated by the library: release it with hevrit_message_free. */
HEVRIT_API int hevrit_measure_terrain(const hevrit_settings *s, const hevrit_run *run,
                                      const float *samples, int side, hevrit_terrain *measures,
                                      char **report, char **message);

/* Releases a message stored by a failed call; NULL is allowed. */
HEVRIT_API void hevrit_message_free(char *message);

#ifdef __cplusplus
}
#endif

#endif /* HEVRIT_C_H */
