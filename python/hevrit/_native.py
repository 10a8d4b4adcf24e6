"""The shared library and its C interface (hevrit_c.h) through ctypes.

ctypes releases the interpreter lock for the length of every foreign call,
so other Python threads run while the library works.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
from pathlib import Path

# The interface version these declarations follow (HEVRIT_C_INTERFACE).
INTERFACE = 7
MAX_BANDS = 10
MASK_LAYERS = 8
MASK_DEPOSITION = 6
MASK_SPLAT = 7

OK = 0
KIND_NAMES = {1: "bad_settings", 2: "bad_input", 3: "out_of_memory", 4: "write_failed", 5: "internal"}
STREAM_NAMES = {0: "out", 1: "err"}

_LIBRARY_NAME = "libhevrit.so.1"


class Settings(ctypes.Structure):
    """struct hevrit_settings, member for member."""

    _fields_ = [
        ("size", ctypes.c_size_t),
        ("mesh_size", ctypes.c_int),
        ("band_count", ctypes.c_int),
        ("dimension", ctypes.c_double * MAX_BANDS),
        ("weight", ctypes.c_double * MAX_BANDS),
        ("power", ctypes.c_double),
        ("use_limit", ctypes.c_int),
        ("limit_low", ctypes.c_double),
        ("limit_high", ctypes.c_double),
        ("use_seed", ctypes.c_int),
        ("seed", ctypes.c_int),
        ("craters", ctypes.c_int),
        ("crater_density", ctypes.c_double),
        ("crater_depth", ctypes.c_double),
        ("crater_size", ctypes.c_double),
        ("wrap", ctypes.c_int),
        ("erode", ctypes.c_int),
        ("erode_amount", ctypes.c_double),
        ("erode_talus", ctypes.c_double),
        ("from_name", ctypes.c_char_p),
        ("use_peak", ctypes.c_int),
        ("peak_x", ctypes.c_float),
        ("peak_y", ctypes.c_float),
        ("use_band_pass", ctypes.c_int),
        ("band_pass_freq", ctypes.c_double),
        ("band_pass_q", ctypes.c_double),
        ("use_band_reject", ctypes.c_int),
        ("band_reject_freq", ctypes.c_double),
        ("band_reject_q", ctypes.c_double),
        ("use_low_pass", ctypes.c_int),
        ("low_pass_freq", ctypes.c_double),
        ("low_pass_order", ctypes.c_double),
        ("use_high_pass", ctypes.c_int),
        ("high_pass_freq", ctypes.c_double),
        ("high_pass_order", ctypes.c_double),
        ("format", ctypes.c_int),
        ("name", ctypes.c_char_p),
        ("input_name", ctypes.c_char_p),
        ("edge", ctypes.c_int),
        ("preview_name", ctypes.c_char_p),
        ("normals_name", ctypes.c_char_p),
        ("water", ctypes.c_double),
        ("use_relief", ctypes.c_int),
        ("relief", ctypes.c_double),
        ("green_down", ctypes.c_int),
        # Interface 3.
        ("mask_prefix", ctypes.c_char_p),
        ("mask_count", ctypes.c_int),
        ("mask_layer", ctypes.c_int * MASK_LAYERS),
        ("mask_exact", ctypes.c_int * MASK_LAYERS),
        ("river_area", ctypes.c_double),
        ("rock_slope", ctypes.c_double),
        ("snow_height", ctypes.c_double),
        ("sand_wetness", ctypes.c_double),
        # Interface 4.
        ("world", ctypes.c_int),
        # Interface 5.
        ("exr_half", ctypes.c_int),
        ("use_heights", ctypes.c_int),
        ("heights_low", ctypes.c_double),
        ("heights_high", ctypes.c_double),
        ("use_geo", ctypes.c_int),
        ("geo_epsg", ctypes.c_int),
        ("geo_west", ctypes.c_double),
        ("geo_north", ctypes.c_double),
        ("geo_pixel_size", ctypes.c_double),
        ("geo_pixel_is_point", ctypes.c_int),
        ("use_nodata", ctypes.c_int),
        ("nodata", ctypes.c_double),
        # Interface 6.
        ("use_tiles", ctypes.c_int),
        ("tiles_kind", ctypes.c_int),
        ("tiles_count", ctypes.c_int),
        ("placement", ctypes.c_void_p),
        # Interface 7.
        ("river_width", ctypes.c_double),
        ("erosion_change", ctypes.POINTER(ctypes.c_float)),
        ("nodata_cells", ctypes.POINTER(ctypes.c_ubyte)),
        ("nodata_mark", ctypes.c_char_p),
    ]


# HEVRIT_TILES_ values by the -tiles words.
TILE_KINDS = {"grid": 0, "unreal": 1, "unity": 2}

# The members of struct hevrit_terrain after its size, in order.
TERRAIN_MEASURES = (
    "drainage_exponent",
    "hack_exponent",
    "concavity",
    "hypsometric_integral",
    "median_slope",
    "flat_share",
    "curvature_skewness",
    "spectral_slope",
    "hillslope_length",
    "closed_depressions",
    "slope_pile_up",
    "border_ratio",
    "diagonal_steps",
)


class Terrain(ctypes.Structure):
    """struct hevrit_terrain."""

    _fields_ = [("size", ctypes.c_size_t)] + [(m, ctypes.c_double) for m in TERRAIN_MEASURES]


PROGRESS = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t)
FRACTION = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int, ctypes.c_uint64, ctypes.c_uint64)


class Run(ctypes.Structure):
    """struct hevrit_run."""

    _fields_ = [
        ("size", ctypes.c_size_t),
        ("threads", ctypes.c_int),
        ("progress", PROGRESS),
        ("user", ctypes.c_void_p),
        ("fraction", FRACTION),
    ]


class FieldHandle(ctypes.Structure):
    """The opaque struct hevrit_field, only ever behind a pointer."""


FIELD_P = ctypes.POINTER(FieldHandle)


class MasksHandle(ctypes.Structure):
    """The opaque struct hevrit_masks."""


MASKS_P = ctypes.POINTER(MasksHandle)
# Messages are allocated by the library and released by it, so they are
# taken as plain pointers rather than converted by ctypes.
MESSAGE_P = ctypes.POINTER(ctypes.c_void_p)


def _candidates() -> list[str]:
    """Where the library may be, in the order tried."""
    found = []
    explicit = os.environ.get("HEVRIT_LIBRARY")
    if explicit:
        found.append(explicit)
    here = Path(__file__).resolve().parent
    # Bundled by pip install.
    found.append(str(here / _LIBRARY_NAME))
    # Installed by CMake beside the prefix's library folder.
    try:
        from . import _where  # type: ignore[attr-defined]

        found.append(str((here / _where.LIBRARY).resolve()))
    except ImportError:
        pass
    # Wherever the dynamic loader finds it.
    found.append(ctypes.util.find_library("hevrit") or _LIBRARY_NAME)
    return found


def _load() -> ctypes.CDLL:
    errors = []
    for path in _candidates():
        if os.sep in path and not os.path.exists(path):
            continue
        try:
            return ctypes.CDLL(path)
        except OSError as e:
            errors.append(f"{path}: {e}")
    raise ImportError(
        "hevrit: the shared library libhevrit.so.1 was not found; install hevrit "
        "(cmake --install) or name the file in HEVRIT_LIBRARY. Tried: " + "; ".join(errors)
    )


lib = _load()


def _declare(name: str, result, *arguments) -> None:
    f = getattr(lib, name)
    f.restype = result
    f.argtypes = list(arguments)


_declare("hevrit_version", ctypes.c_char_p)
_declare("hevrit_c_interface", ctypes.c_int)
_declare("hevrit_stage_name", ctypes.c_char_p, ctypes.c_int)
_declare("hevrit_settings_init", ctypes.c_int, ctypes.POINTER(Settings), ctypes.c_size_t)
_declare("hevrit_run_init", ctypes.c_int, ctypes.POINTER(Run), ctypes.c_size_t)
_declare("hevrit_format_code", ctypes.c_int, ctypes.c_char_p)
_declare("hevrit_validate", ctypes.c_int, ctypes.POINTER(Settings), MESSAGE_P)
_declare(
    "hevrit_generate",
    ctypes.c_int,
    ctypes.POINTER(Settings),
    ctypes.POINTER(Run),
    ctypes.POINTER(FIELD_P),
    MESSAGE_P,
)
_declare(
    "hevrit_generate_from",
    ctypes.c_int,
    ctypes.POINTER(Settings),
    ctypes.POINTER(Run),
    ctypes.POINTER(ctypes.c_float),
    ctypes.c_int,
    ctypes.POINTER(FIELD_P),
    MESSAGE_P,
)
_declare("hevrit_field_side", ctypes.c_int, FIELD_P)
_declare("hevrit_field_samples", ctypes.POINTER(ctypes.c_float), FIELD_P)
_declare("hevrit_field_seed", ctypes.c_int, FIELD_P)
_declare(
    "hevrit_field_peak", None, FIELD_P, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)
)
_declare("hevrit_field_free", None, FIELD_P)
_declare("hevrit_field_erosion_change", ctypes.POINTER(ctypes.c_float), FIELD_P)
_declare("hevrit_field_nodata_cells", ctypes.POINTER(ctypes.c_ubyte), FIELD_P)
_declare("hevrit_field_nodata_mark", ctypes.c_char_p, FIELD_P)
_declare(
    "hevrit_write_field",
    ctypes.c_int,
    ctypes.POINTER(Settings),
    ctypes.POINTER(Run),
    ctypes.POINTER(ctypes.c_float),
    ctypes.c_int,
    ctypes.c_int,
    MESSAGE_P,
)
_declare(
    "hevrit_write_pictures",
    ctypes.c_int,
    ctypes.POINTER(Settings),
    ctypes.POINTER(Run),
    ctypes.POINTER(ctypes.c_float),
    ctypes.c_int,
    MESSAGE_P,
)
_declare(
    "hevrit_write_masks",
    ctypes.c_int,
    ctypes.POINTER(Settings),
    ctypes.POINTER(Run),
    ctypes.POINTER(ctypes.c_float),
    ctypes.c_int,
    MESSAGE_P,
)
_declare(
    "hevrit_compute_masks",
    ctypes.c_int,
    ctypes.POINTER(Settings),
    ctypes.POINTER(Run),
    ctypes.POINTER(ctypes.c_float),
    ctypes.c_int,
    ctypes.POINTER(MASKS_P),
    MESSAGE_P,
)
_declare("hevrit_masks_values", ctypes.POINTER(ctypes.c_float), MASKS_P, ctypes.c_int)
_declare("hevrit_masks_splat", ctypes.POINTER(ctypes.c_ubyte), MASKS_P)
_declare("hevrit_masks_free", None, MASKS_P)
_declare("hevrit_mask_name", ctypes.c_char_p, ctypes.c_int)
_declare("hevrit_message_free", None, ctypes.c_void_p)
_declare("hevrit_field_placement", ctypes.c_void_p, FIELD_P)
_declare("hevrit_placement_free", None, ctypes.c_void_p)
_declare(
    "hevrit_write_pyramid",
    ctypes.c_int,
    ctypes.POINTER(Settings),
    ctypes.POINTER(Run),
    ctypes.c_int,
    ctypes.POINTER(ctypes.c_int),
    MESSAGE_P,
)
_declare(
    "hevrit_measure_terrain",
    ctypes.c_int,
    ctypes.POINTER(Settings),
    ctypes.POINTER(Run),
    ctypes.POINTER(ctypes.c_float),
    ctypes.c_int,
    ctypes.POINTER(Terrain),
    MESSAGE_P,
    MESSAGE_P,
)

if lib.hevrit_c_interface() < INTERFACE:
    raise ImportError(
        f"hevrit: the shared library has C interface {lib.hevrit_c_interface()}, "
        f"this package needs {INTERFACE} or later"
    )
