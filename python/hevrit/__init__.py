"""hevrit: fractal terrain heightfields by spectral synthesis, from Python.

    >>> import hevrit
    >>> field = hevrit.generate(mesh=512, seed=7, dim=2.2, erode=True)
    >>> field.shape, field.dtype, field.seed
    ((512, 512), dtype('float32'), 7)
    >>> hevrit.write(field, "terrain.png")

``generate`` takes every option of the ``hevrit`` program as a keyword with
the program's default and returns the field as a float32 numpy array of
N x N values in [0, 1]: ``field[line, position]``, line 0 being the top line
of a written picture. The same seed and options give the same values, bit
for bit, as the program's float TIFF, on every machine and for every thread
count. ``write`` writes a field in any of the program's formats, byte for
byte as the program does; ``write_pictures`` writes its shaded preview and
normal map.

Settings are checked by the library before any work. A setting that breaks
a rule raises ``hevrit.BadSettings`` with the program's message; a value of
the wrong type (a string for ``mesh``) raises ``TypeError``. The library
runs without holding the interpreter lock, so other threads go on.
"""

from __future__ import annotations

import ctypes
import os
import tempfile
import weakref
from typing import Any, Callable, Dict, Optional, Sequence, Tuple, Union

import numpy as np

from . import _native, _pictures

__all__ = [
    "BadInput",
    "BadSettings",
    "Error",
    "Field",
    "InternalError",
    "OutOfMemory",
    "WriteFailed",
    "generate",
    "Placement",
    "masks",
    "measure_terrain",
    "normal_map",
    "preview",
    "terrain_report",
    "write",
    "write_masks",
    "write_pictures",
    "write_pyramid",
]

#: The library's version, "major.minor".
__version__: str = _native.lib.hevrit_version().decode()

Number = Union[int, float]
Pair = Tuple[Number, Number]
PathLike = Union[str, "os.PathLike[str]"]
#: Called as progress(stage, done, total) while a call works: for each
#: stage that runs ("band fill", "transform", "erosion", "craters", "save",
#: "pictures", ...), done 0 first, then rising, at most about ten times a
#: second, and total last. Stages may overlap. Called from a thread of the
#: library's, never the caller's, one call at a time.
Progress = Callable[[str, int, int], Any]
#: Called as console(text, stream) with each piece of the program's console
#: text, stream "out" for the progress lines and dots, "err" for warnings
#: of the PNG and TIFF libraries that do not stop a save.
Console = Callable[[str, str], Any]


class Error(Exception):
    """A failure of the library: ``kind`` names it, ``message`` is the text
    the hevrit program prints for it (each line ending in a line break)."""

    kind: str = "internal"

    def __init__(self, message: str) -> None:
        super().__init__(message.rstrip("\n"))
        self.message = message


class BadSettings(Error, ValueError):
    """A setting breaks one of the program's rules; nothing was done."""

    kind = "bad_settings"


class BadInput(Error, ValueError):
    """A file or an array to start from or to write cannot be used."""

    kind = "bad_input"


class OutOfMemory(Error, MemoryError):
    """The memory the call needs was not there."""

    kind = "out_of_memory"


class WriteFailed(Error, OSError):
    """A file could not be written; it was removed, and what was under its
    name before is still there."""

    kind = "write_failed"


class InternalError(Error):
    """A fault of the library itself."""

    kind = "internal"


_ERRORS = {
    cls.kind: cls for cls in (BadSettings, BadInput, OutOfMemory, WriteFailed, InternalError)
}


class Placement:
    """Where on the map the GeoTIFF a field was started from lies, as the
    file's georeferencing tags held it. ``write`` gives it to a float TIFF
    written from the field, as the program's -from does, unless ``geo``
    places the field elsewhere."""

    def __init__(self, pointer: int) -> None:
        self._pointer = pointer
        weakref.finalize(self, _native.lib.hevrit_placement_free, pointer)


class Field(np.ndarray):
    """A heightfield: a float32 N x N numpy array with what made it.

    ``seed`` is the seed the field was made from (drawn from the clock when
    none was given), ``peak`` the (line, position) of its highest sample,
    ``settings`` the keywords of ``generate`` that made it, which ``write``
    records in PGM headers as the program does, and ``placement`` the
    ``Placement`` of the GeoTIFF it was started from (None for others).
    ``erosion_change`` is what the erosion stage changed, an N x N float32
    array of each sample's height after the stage less its height before
    (in the field's 0..1 units; craters not included), which the deposition
    mask shows: made by ``generate(erode=True, deposition=True)``, else
    None. ``nodata_cells`` is an N x N bool array, True where the file the
    field was started from held no value (the field is 0 there), and
    ``nodata_mark`` that file's no-data value as text ("-32768", "nan");
    both None when the file marked no cell. Arrays computed from a field
    carry these along; the arrays beside the samples are used only by
    arrays of the same shape.
    """

    seed: Optional[int]
    peak: Optional[Tuple[int, int]]
    settings: Dict[str, Any]
    placement: Optional[Placement]
    erosion_change: Optional[np.ndarray]
    nodata_cells: Optional[np.ndarray]
    nodata_mark: Optional[str]

    def __array_finalize__(self, obj: Any) -> None:
        self.seed = getattr(obj, "seed", None)
        self.peak = getattr(obj, "peak", None)
        self.settings = getattr(obj, "settings", {})
        self.placement = getattr(obj, "placement", None)
        self.erosion_change = getattr(obj, "erosion_change", None)
        self.nodata_cells = getattr(obj, "nodata_cells", None)
        self.nodata_mark = getattr(obj, "nodata_mark", None)


# The keywords of the synthesis and their defaults, as the program's.
_GENERATION_DEFAULTS: Dict[str, Any] = {
    "mesh": None,
    "dim": 2.15,
    "adim": (),
    "power": 1.2,
    "limit": None,
    "seed": None,
    "peak": None,
    "craters": False,
    "wrapoff": False,
    "bpfilter": None,
    "brfilter": None,
    "lpfilter": None,
    "hpfilter": None,
    "erode": False,
    "from_file": None,
    "world": False,
}


def _is_integer(v: Any) -> bool:
    return isinstance(v, (int, np.integer)) and not isinstance(v, (bool, np.bool_))


def _is_number(v: Any) -> bool:
    return _is_integer(v) or isinstance(v, (float, np.floating))


def _integer(name: str, v: Any) -> int:
    if not _is_integer(v):
        raise TypeError(f"{name}: an integer is needed, not {type(v).__name__}")
    v = int(v)
    if not -(2**31) <= v < 2**31:
        raise BadSettings(f"{name}: {v} does not fit a 32-bit integer\n")
    return v


def _number(name: str, v: Any) -> float:
    if not _is_number(v):
        raise TypeError(f"{name}: a number is needed, not {type(v).__name__}")
    return float(v)


def _flag(name: str, v: Any) -> bool:
    if not isinstance(v, (bool, np.bool_)):
        raise TypeError(f"{name}: True or False is needed, not {type(v).__name__}")
    return bool(v)


def _sequence(
    name: str, v: Any, what: str, least: int = 0, most: Optional[int] = None
) -> Sequence[Any]:
    """v as a sequence of least to most entries (a string is not one)."""
    if isinstance(v, (str, bytes)) or not hasattr(v, "__len__"):
        raise TypeError(f"{name}: a sequence of {what} is needed, not {type(v).__name__}")
    if len(v) < least or (most is not None and len(v) > most):
        count = str(least) if least == most else f"{least} to {most}"
        raise TypeError(f"{name}: {count} {what} are needed, not {len(v)}")
    return v


def _numbers(name: str, v: Any, least: int, most: int) -> Tuple[float, ...]:
    return tuple(_number(name, x) for x in _sequence(name, v, "numbers", least, most))


def _optional_numbers(name: str, v: Any, least: int, most: int) -> Optional[Tuple[float, ...]]:
    """True: the option with its defaults; False: off; numbers: the option
    with its first numbers given, as the program's optional arguments."""
    if isinstance(v, (bool, np.bool_)):
        return () if v else None
    return _numbers(name, v, least, most)


def _path(name: str, v: Any) -> bytes:
    if not isinstance(v, (str, bytes, os.PathLike)):
        raise TypeError(f"{name}: a file name is needed, not {type(v).__name__}")
    return os.fsencode(v)


def _callable(name: str, v: Any) -> Callable[..., Any]:
    if not callable(v):
        raise TypeError(f"{name}: a callable is needed, not {type(v).__name__}")
    return v


def _check_keywords(given: Dict[str, Any], allowed: Sequence[str], function: str) -> None:
    for k in given:
        if k not in allowed:
            raise TypeError(f"{function}() got an unexpected keyword argument '{k}'")


# Each filter keyword and the members it fills: (frequency, Q) for the band
# filters, (frequency, order) for the low and high pass.
_FILTERS = (
    ("bpfilter", "use_band_pass", "band_pass_freq", "band_pass_q"),
    ("brfilter", "use_band_reject", "band_reject_freq", "band_reject_q"),
    ("lpfilter", "use_low_pass", "low_pass_freq", "low_pass_order"),
    ("hpfilter", "use_high_pass", "high_pass_freq", "high_pass_order"),
)


def _fill_generation(s: _native.Settings, kw: Dict[str, Any]) -> None:
    """The synthesis keywords into the C settings struct, each type checked;
    the values themselves are the library's to check."""
    if kw["mesh"] is not None:
        s.mesh_size = _integer("mesh", kw["mesh"])
    elif kw["from_file"] is not None:
        s.mesh_size = 0  # the file's side
    s.dimension[0] = _number("dim", kw["dim"])
    adim = _sequence("adim", kw["adim"], "(dimension, weight) pairs")
    # One band too many still reaches the library, which names the limit.
    s.band_count = 1 + min(len(adim), _native.MAX_BANDS)
    for i, band in enumerate(adim[: _native.MAX_BANDS - 1]):
        s.dimension[i + 1], s.weight[i + 1] = _numbers("adim", band, 2, 2)
    s.power = _number("power", kw["power"])
    if kw["limit"] is not None:
        s.use_limit = 1
        s.limit_low, s.limit_high = _numbers("limit", kw["limit"], 2, 2)
    if kw["seed"] is not None:
        s.use_seed = 1
        s.seed = _integer("seed", kw["seed"])
    if kw["peak"] is not None:
        s.use_peak = 1
        s.peak_x, s.peak_y = _numbers("peak", kw["peak"], 2, 2)
    craters = _optional_numbers("craters", kw["craters"], 1, 3)
    if craters is not None:
        s.craters = 1
        for member, v in zip(("crater_density", "crater_depth", "crater_size"), craters):
            setattr(s, member, v)
    s.wrap = 0 if _flag("wrapoff", kw["wrapoff"]) else 1
    for key, use, freq, shape in _FILTERS:
        if kw[key] is not None:
            setattr(s, use, 1)
            values = _numbers(key, kw[key], 2, 2)
            setattr(s, freq, values[0])
            setattr(s, shape, values[1])
    erode = _optional_numbers("erode", kw["erode"], 1, 2)
    if erode is not None:
        s.erode = 1
        for member, v in zip(("erode_amount", "erode_talus"), erode):
            setattr(s, member, v)
    if kw["from_file"] is not None:
        s.from_name = _path("from_file", kw["from_file"])
    s.world = 1 if _flag("world", kw["world"]) else 0


def _new_settings() -> _native.Settings:
    s = _native.Settings()
    if _native.lib.hevrit_settings_init(ctypes.byref(s), ctypes.sizeof(s)) != _native.OK:
        raise InternalError("the library refused this package's settings struct\n")
    return s


class _Call:
    """The run struct of one call, its callbacks, and the first exception a
    callback raised (re-raised when the call returns)."""

    def __init__(
        self,
        threads: Optional[int],
        progress: Optional[Progress],
        console: Optional[Console] = None,
    ) -> None:
        self.run = _native.Run()
        _native.lib.hevrit_run_init(ctypes.byref(self.run), ctypes.sizeof(self.run))
        if threads is not None:
            # The program's rule: None is one per core, a count is at least 1.
            count = _integer("threads", threads)
            if count < 1:
                raise BadSettings("-threads: the number of threads must be at least 1\n")
            self.run.threads = count
        self.raised: Optional[BaseException] = None
        # Kept on the object: ctypes does not keep the callbacks alive.
        if progress is not None:
            progress_callback = _callable("progress", progress)

            def forward_fraction(user: Any, stage: int, done: int, total: int) -> None:
                name = _native.lib.hevrit_stage_name(stage).decode()
                self._guard(lambda: progress_callback(name, done, total))

            self.fraction = _native.FRACTION(forward_fraction)
            self.run.fraction = self.fraction
        if console is not None:
            console_callback = _callable("console", console)

            def forward_text(user: Any, stream: int, text: bytes, length: int) -> None:
                piece = text[:length].decode("utf-8", "replace")
                self._guard(lambda: console_callback(piece, _native.STREAM_NAMES[stream]))

            self.text = _native.PROGRESS(forward_text)
            self.run.progress = self.text
        self.message = ctypes.c_void_p()

    def _guard(self, call: Callable[[], Any]) -> None:
        """Runs a callback; ctypes would print and drop what it raises."""
        if self.raised is not None:
            return
        try:
            call()
        except BaseException as e:
            self.raised = e

    def finish(self, code: int) -> None:
        """Raises the library's error, or the callback's exception."""
        text = ""
        if self.message.value:
            text = ctypes.string_at(self.message.value).decode("utf-8", "replace")
            _native.lib.hevrit_message_free(self.message)
            self.message = ctypes.c_void_p()
        if code != _native.OK:
            raise _ERRORS.get(_native.KIND_NAMES.get(code, "internal"), InternalError)(text)
        if self.raised is not None:
            raise self.raised


def _as_field(handle: Any, settings: Dict[str, Any]) -> Field:
    """The library's field as a numpy array over the library's own memory
    (no copy), released when the last array using it goes."""
    lib = _native.lib
    n = lib.hevrit_field_side(handle)
    samples = lib.hevrit_field_samples(handle)
    memory = (ctypes.c_float * (n * n)).from_address(ctypes.addressof(samples.contents))
    weakref.finalize(memory, lib.hevrit_field_free, handle)
    f = np.frombuffer(memory, dtype=np.float32).reshape(n, n).view(Field)
    line, position = ctypes.c_int(), ctypes.c_int()
    lib.hevrit_field_peak(handle, ctypes.byref(line), ctypes.byref(position))
    f.seed = int(lib.hevrit_field_seed(handle))
    f.peak = (line.value, position.value)
    f.settings = dict(settings, seed=f.seed)
    placement = lib.hevrit_field_placement(handle)
    f.placement = Placement(placement) if placement else None
    # Copies: the samples alone keep the library's memory.
    change = lib.hevrit_field_erosion_change(handle)
    f.erosion_change = np.ctypeslib.as_array(change, shape=(n, n)).copy() if change else None
    cells = lib.hevrit_field_nodata_cells(handle)
    f.nodata_cells = np.ctypeslib.as_array(cells, shape=(n, n)) != 0 if cells else None
    mark = lib.hevrit_field_nodata_mark(handle)
    f.nodata_mark = mark.decode() if mark is not None else None
    return f


def _square(name: str, field: Any) -> np.ndarray:
    """field as a C-ordered float32 N x N array (a copy only when needed)."""
    if not isinstance(field, np.ndarray) and not hasattr(field, "__array__"):
        raise TypeError(f"{name}: a 2-D array is needed, not {type(field).__name__}")
    a = np.asarray(field)
    if not (np.issubdtype(a.dtype, np.floating) or np.issubdtype(a.dtype, np.integer)):
        raise TypeError(f"{name}: an array of numbers is needed, not of {a.dtype}")
    if a.ndim != 2 or a.shape[0] != a.shape[1] or a.shape[0] == 0:
        raise BadInput(f"{name}: a square N x N array is needed, not of shape {a.shape}\n")
    return np.ascontiguousarray(a, dtype=np.float32)


def _float_pointer(a: np.ndarray) -> Any:
    return a.ctypes.data_as(ctypes.POINTER(ctypes.c_float))


def generate(
    *,
    mesh: Optional[int] = None,
    dim: Number = 2.15,
    adim: Sequence[Pair] = (),
    power: Number = 1.2,
    limit: Optional[Pair] = None,
    seed: Optional[int] = None,
    peak: Optional[Pair] = None,
    craters: Union[bool, Sequence[Number]] = False,
    wrapoff: bool = False,
    bpfilter: Optional[Pair] = None,
    brfilter: Optional[Pair] = None,
    lpfilter: Optional[Pair] = None,
    hpfilter: Optional[Pair] = None,
    erode: Union[bool, Sequence[Number]] = False,
    from_file: Optional[PathLike] = None,
    world: bool = False,
    start: Optional[np.ndarray] = None,
    deposition: bool = False,
    threads: Optional[int] = None,
    progress: Optional[Progress] = None,
    console: Optional[Console] = None,
) -> Field:
    """Generates a heightfield and returns it as a float32 ``Field``.

    The keywords are the options of the hevrit program, with its defaults:
    ``mesh`` (-mesh, 128), ``dim`` (-dimension), ``adim`` ((dimension,
    weight) pairs, -adim), ``power`` (-power), ``limit`` ((low, high),
    -limit), ``seed`` (-seed; none draws one from the clock, see
    ``Field.seed``), ``peak`` ((x, y), -peak), ``craters`` (True, or up to
    three numbers: density, depth, size), ``wrapoff``, the filters
    ``bpfilter``, ``brfilter`` ((frequency, Q)), ``lpfilter``, ``hpfilter``
    ((frequency, order)), ``erode`` (True, or up to two numbers: amount,
    talus) and ``from_file`` (-from: start from a 16-bit grey PNG, a PGM or
    a float TIFF, whose side is the mesh size unless ``mesh`` says
    otherwise; cells the file marks as holding no value are 0, see
    ``Field.nodata_cells``). ``world`` (-world) makes every mesh size of a seed the same
    landscape at its own resolution. ``start`` is the same from an N x N array of finite
    heights. ``deposition`` keeps what the erosion stage changed
    (``Field.erosion_change``, one more N x N array), for the deposition
    layer of ``masks`` and ``write_masks``; it needs ``erode``. ``threads`` is the number of worker threads (none: one per
    core; the result never depends on it); ``progress`` is called as
    ``progress(stage, done, total)`` as the stages advance, and ``console``
    as ``console(text, stream)`` with the program's console text. An
    exception a callback raises is raised when the call returns.

    Raises ``BadSettings`` for a value that breaks a rule, with the
    program's message; ``BadInput`` for a file or ``start`` that cannot be
    used; ``OutOfMemory``; ``TypeError`` for a value of the wrong type.
    """
    kw = {k: v for k, v in locals().items() if k in _GENERATION_DEFAULTS}
    s = _new_settings()
    _fill_generation(s, kw)
    if _flag("deposition", deposition):
        # The library records the change for a run that asks for the layer.
        s.mask_count = 1
        s.mask_layer[0] = _native.MASK_DEPOSITION
    call = _Call(threads, progress, console)
    handle = _native.FIELD_P()
    if start is not None:
        if from_file is not None:
            raise BadSettings("start and from_file: give one of them\n")
        heights = _square("start", start)
        if mesh is None:
            s.mesh_size = heights.shape[0]
        code = _native.lib.hevrit_generate_from(
            ctypes.byref(s),
            ctypes.byref(call.run),
            _float_pointer(heights),
            heights.shape[0],
            ctypes.byref(handle),
            ctypes.byref(call.message),
        )
    else:
        code = _native.lib.hevrit_generate(
            ctypes.byref(s), ctypes.byref(call.run), ctypes.byref(handle), ctypes.byref(call.message)
        )
    try:
        call.finish(code)
    except BaseException:
        _native.lib.hevrit_field_free(handle)
        raise
    kw["mesh"] = _native.lib.hevrit_field_side(handle)
    return _as_field(handle, kw)


def _type_code(type: Optional[str], name: Optional[PathLike]) -> int:
    """The format code of a -type word; without one, of the name's suffix
    when that is a format's word, else TGA, the program's default."""
    lib = _native.lib
    if type is not None:
        if not isinstance(type, str):
            raise TypeError(f"type: a format word is needed, not {type.__class__.__name__}")
        # An unknown word reaches validation, which names it.
        return int(lib.hevrit_format_code(type.encode()))
    if name is not None:
        suffix = os.path.splitext(os.fsdecode(name))[1][1:]
        if suffix:
            code = lib.hevrit_format_code(suffix.encode())
            if code >= 0:
                return int(code)
    return int(lib.hevrit_format_code(b"tga"))


def _settings_of(
    field: Any, name: str, overrides: Dict[str, Any], edge: bool = False
) -> Tuple[np.ndarray, Dict[str, Any], _native.Settings]:
    """The samples of a field to write, the keywords that made it (those a
    Field carries, then the caller's) and the C settings they fill, with
    the shared edge the writers all take."""
    samples = _square(name, field)
    _check_keywords(overrides, list(_GENERATION_DEFAULTS), name)
    kw = dict(_GENERATION_DEFAULTS)
    kw.update(getattr(field, "settings", {}) or {})
    kw.update(overrides)
    kw["mesh"] = samples.shape[0]
    s = _new_settings()
    _fill_generation(s, kw)
    s.edge = 1 if _flag("edge", edge) else 0
    placement = getattr(field, "placement", None)
    if placement is not None:
        if not isinstance(placement, Placement):
            raise TypeError(f"placement: a Placement is needed, not {type(placement).__name__}")
        s.placement = placement._pointer
    _fill_beside(s, field, samples.shape)
    return samples, kw, s


def _fill_beside(s: _native.Settings, field: Any, shape: Tuple[int, ...]) -> None:
    """The arrays a Field carries beside its samples into the C settings,
    when they are of the samples' shape. The settings keep them alive."""
    kept = []
    change = getattr(field, "erosion_change", None)
    if change is not None and np.shape(change) == shape:
        change = np.ascontiguousarray(change, dtype=np.float32)
        kept.append(change)
        s.erosion_change = _float_pointer(change)
    cells = getattr(field, "nodata_cells", None)
    if cells is not None and np.shape(cells) == shape:
        cells = np.ascontiguousarray(cells, dtype=np.uint8)
        kept.append(cells)
        s.nodata_cells = cells.ctypes.data_as(ctypes.POINTER(ctypes.c_ubyte))
        mark = getattr(field, "nodata_mark", None)
        if mark is not None:
            if not isinstance(mark, str):
                raise TypeError(f"nodata_mark: a text is needed, not {type(mark).__name__}")
            s.nodata_mark = mark.encode()
    s._kept = kept


def _fill_tiles(s: _native.Settings, tiles: Any) -> None:
    """tiles as -tiles takes it: a count, or (layout word, count) with the
    word grid, unreal or unity."""
    if tiles is None:
        return
    kind = "grid"
    if _is_integer(tiles):
        count = tiles
    else:
        kind, count = _sequence("tiles", tiles, "values (layout, count)", 2, 2)
        if not isinstance(kind, str):
            raise TypeError(f"tiles: a layout word is needed, not {type(kind).__name__}")
        if kind.lower() not in _native.TILE_KINDS:
            raise BadSettings("tiles: the layout is grid, unreal or unity\n")
    s.use_tiles = 1
    s.tiles_kind = _native.TILE_KINDS[kind.lower()]
    s.tiles_count = _integer("tiles", count)


def _fill_surface(s: _native.Settings, water: Number, relief: Optional[Number]) -> None:
    """The water level and the relief, which the pictures and the masks
    share."""
    s.water = _number("water", water)
    if relief is not None:
        s.use_relief = 1
        s.relief = _number("relief", relief)


def _fill_pictures(
    s: _native.Settings,
    preview: Optional[PathLike],
    normals: Optional[PathLike],
    water: Number,
    relief: Optional[Number],
) -> None:
    """The pictures' names, the water level and the relief."""
    if preview is not None:
        s.preview_name = _path("preview", preview)
    if normals is not None:
        s.normals_name = _path("normals", normals)
    _fill_surface(s, water, relief)


def _on_samples(entry: Any, s: _native.Settings, call: _Call, samples: np.ndarray, *more: Any) -> int:
    """Calls one of the library's functions over the samples: the settings,
    the run, the samples and their side, the values of more, the message."""
    return entry(
        ctypes.byref(s),
        ctypes.byref(call.run),
        _float_pointer(samples),
        samples.shape[0],
        *more,
        ctypes.byref(call.message),
    )


def _write_with(
    entry: Any,
    s: _native.Settings,
    samples: np.ndarray,
    threads: Optional[int],
    progress: Optional[Progress],
    console: Optional[Console],
    *more: Any,
) -> None:
    """Calls one of the library's writers over the samples, the values of
    more between the side and the message, and raises what it reports."""
    call = _Call(threads, progress, console)
    call.finish(_on_samples(entry, s, call, samples, *more))


def write(
    field: np.ndarray,
    name: Optional[PathLike] = None,
    *,
    type: Optional[str] = None,
    edge: bool = False,
    seed: Optional[int] = None,
    half: bool = False,
    heights: Optional[Pair] = None,
    geo: Optional[Sequence[Any]] = None,
    nodata: Optional[Number] = None,
    tiles: Union[None, int, Tuple[str, int]] = None,
    threads: Optional[int] = None,
    progress: Optional[Progress] = None,
    console: Optional[Console] = None,
    **settings: Any,
) -> None:
    """Writes a field to a file, byte for byte as the hevrit program does.

    ``field`` is an N x N array of values in [0, 1] (a ``Field`` from
    ``generate`` or any array); ``name`` the file (none: the format's
    default name, such as output.tga); ``type`` the format word of -type
    (tga, pgm, pg8, png, oct, mat, r16, tif; none: the name's suffix when it
    is one of them, else tga; exr where the library has it); ``edge``
    repeats line and position 0 at the end, as -edge. ``half`` writes EXR
    samples as 16-bit halves (-half); ``heights`` = (low, high) makes the
    float formats store low + h (high - low) (-heights); ``geo`` = (EPSG,
    west, north, pixel size[, "area" or "point"]) places a TIFF on the map
    (-geo) and ``nodata`` records its no-data value (-nodata); without
    ``geo`` a float TIFF of a field started from a GeoTIFF keeps that
    file's place (``Field.placement``). The cells such a file held no
    value in (``Field.nodata_cells``) hold the no-data value in a float
    TIFF, ``nodata`` or the file's own (``Field.nodata_mark``), as with the
    program's -from; every other format shows them as the lowest height.
    ``tiles`` = k, or (layout, k) with
    layout "grid", "unreal" or "unity", writes k x k tiles sharing their
    edges in place of the one file (-tiles). PGM headers record the
    settings and seed that made the field: those of a ``Field``, or
    ``seed`` and the keywords of ``generate`` given here. Either the whole
    file lands under its name or nothing does.

    ``threads``, ``progress`` and ``console`` are those of ``generate``.

    Raises ``WriteFailed`` when the file cannot be written, ``BadInput`` for
    samples outside [0, 1] or an array that is not square, ``BadSettings``
    for an unknown type or settings that break a rule.
    """
    samples, kw, s = _settings_of(field, "write", settings, edge)
    if seed is None:
        seed = kw.get("seed")
    seed = 0 if seed is None else _integer("seed", seed)
    s.format = _type_code(type, name)
    if name is not None:
        s.name = _path("name", name)
    s.exr_half = 1 if _flag("half", half) else 0
    if heights is not None:
        s.use_heights = 1
        s.heights_low, s.heights_high = _numbers("heights", heights, 2, 2)
    if geo is not None:
        geo = _sequence("geo", geo, "values (EPSG, west, north, pixel size[, 'area' or 'point'])", 4, 5)
        s.use_geo = 1
        s.geo_epsg = _integer("geo", geo[0])
        s.geo_west, s.geo_north, s.geo_pixel_size = _numbers("geo", geo[1:4], 3, 3)
        if len(geo) == 5:
            if not isinstance(geo[4], str) or geo[4].lower() not in ("area", "point"):
                raise TypeError("geo: the last value is 'area' or 'point'")
            s.geo_pixel_is_point = 1 if geo[4].lower() == "point" else 0
    if nodata is not None:
        s.use_nodata = 1
        s.nodata = _number("nodata", nodata)
    _fill_tiles(s, tiles)
    _write_with(_native.lib.hevrit_write_field, s, samples, threads, progress, console, seed)


def write_pictures(
    field: np.ndarray,
    *,
    preview: Optional[PathLike] = None,
    normals: Optional[PathLike] = None,
    water: Number = 0.0,
    relief: Optional[Number] = None,
    green: str = "gl",
    edge: bool = False,
    threads: Optional[int] = None,
    progress: Optional[Progress] = None,
    console: Optional[Console] = None,
    **settings: Any,
) -> None:
    """Writes the pictures of a field, as the program's -preview and
    -normals do: a shaded 8-bit RGB preview PNG (heights below ``water``
    shown as water; fields wider than 2048 averaged down to 2048) and a
    tangent-space normal map PNG with ``green`` "gl" (OpenGL, green up) or
    "dx" (DirectX). ``relief`` is the mesh samples one unit of height spans
    (none: N / 8). Slopes wrap around the border unless the field was made
    with ``wrapoff`` (or ``wrapoff=True`` is given here).

    Raises ``WriteFailed``, ``BadInput`` or ``BadSettings`` as ``write``.
    """
    samples, kw, s = _settings_of(field, "write_pictures", settings, edge)
    _fill_pictures(s, preview, normals, water, relief)
    if not isinstance(green, str):
        raise TypeError(f"green: gl or dx is needed, not {type(green).__name__}")
    if green.lower() not in ("gl", "dx"):
        raise BadSettings("-green: the convention is gl or dx\n")
    s.green_down = 1 if green.lower() == "dx" else 0
    _write_with(_native.lib.hevrit_write_pictures, s, samples, threads, progress, console)


def _picture(field: np.ndarray, which: str, keywords: Dict[str, Any]) -> np.ndarray:
    with tempfile.TemporaryDirectory(prefix="hevrit-") as folder:
        path = os.path.join(folder, which + ".png")
        write_pictures(field, **{which: path}, **keywords)
        return _pictures.read_rgb_png(path)


def preview(
    field: np.ndarray,
    *,
    water: Number = 0.0,
    relief: Optional[Number] = None,
    edge: bool = False,
    threads: Optional[int] = None,
    **settings: Any,
) -> np.ndarray:
    """The shaded preview of a field as a height x width x 3 uint8 array,
    the pixels of the PNG ``write_pictures(preview=...)`` writes (line 0 at
    the top; fields wider than 2048 averaged down to 2048)."""
    return _picture(
        field, "preview", dict(water=water, relief=relief, edge=edge, threads=threads, **settings)
    )


def normal_map(
    field: np.ndarray,
    *,
    green: str = "gl",
    relief: Optional[Number] = None,
    edge: bool = False,
    threads: Optional[int] = None,
    **settings: Any,
) -> np.ndarray:
    """The normal map of a field as an N x N x 3 uint8 array, the pixels of
    the PNG ``write_pictures(normals=...)`` writes."""
    return _picture(
        field, "normals", dict(green=green, relief=relief, edge=edge, threads=threads, **settings)
    )


# The mask layers by their -layers words.
_MASK_CODES = {
    _native.lib.hevrit_mask_name(code).decode(): code for code in range(_native.MASK_LAYERS)
}


def _fill_masks(
    s: _native.Settings,
    layers: Optional[Sequence[str]],
    rivers: Number,
    riverwidth: Number,
    splat: Sequence[Number],
    water: Number,
    relief: Optional[Number],
) -> None:
    """The mask keywords into the C settings: each layer a -layers word,
    with ".tif" for the file of its values or ".png" (the default)."""
    if layers is not None:
        layers = _sequence("layers", layers, "layer names, such as ['flow', 'rivers'],")
        if len(layers) > _native.MASK_LAYERS:
            raise BadSettings(f"layers: at most {_native.MASK_LAYERS} layers\n")
        for i, word in enumerate(layers):
            if not isinstance(word, str):
                raise TypeError(f"layers: a layer name is needed, not {type(word).__name__}")
            name, _, suffix = word.partition(".")
            if name not in _MASK_CODES or suffix.lower() not in ("", "png", "tif"):
                raise BadSettings(
                    f"layers: no layer is called \"{word}\"; the layers are "
                    + ", ".join(_MASK_CODES) + ", each with .png or .tif\n"
                )
            s.mask_layer[i] = _MASK_CODES[name]
            s.mask_exact[i] = 1 if suffix.lower() == "tif" else 0
        s.mask_count = len(layers)
    s.river_area = _number("rivers", rivers)
    s.river_width = _number("riverwidth", riverwidth)
    s.rock_slope, s.snow_height, s.sand_wetness = _numbers("splat", splat, 3, 3)
    _fill_surface(s, water, relief)


def write_masks(
    field: np.ndarray,
    prefix: PathLike,
    *,
    layers: Optional[Sequence[str]] = None,
    rivers: Number = 0.001,
    riverwidth: Number = 0.0,
    splat: Sequence[Number] = (45.0, 0.8, 2.0),
    water: Number = 0.0,
    relief: Optional[Number] = None,
    edge: bool = False,
    threads: Optional[int] = None,
    progress: Optional[Progress] = None,
    console: Optional[Console] = None,
    **settings: Any,
) -> None:
    """Writes the masks of a field, as the program's -masks does: each layer
    under ``prefix`` followed by its name, ".png" or, for a layer given as
    "name.tif", the float TIFF of its values. ``layers`` are the -layers
    words (flow, rivers, lakes, slope, curvature, wetness, splat, and
    deposition for a field made with ``generate(erode=True,
    deposition=True)``; none: the default set, without deposition),
    ``rivers`` the drained share a river needs (-rivers), ``riverwidth``
    how much rivers widen downstream (-riverwidth: a river draining A
    samples is about max(1, riverwidth * sqrt(A)) samples wide; at most
    0.05; 0 keeps them one sample wide), ``splat`` the rock slope, snow
    height and sand wetness (-splat), ``water`` and ``relief`` those of the
    pictures. Either every file lands or none.

    Raises ``WriteFailed``, ``BadInput`` or ``BadSettings`` as ``write``.
    """
    samples, kw, s = _settings_of(field, "write_masks", settings, edge)
    s.mask_prefix = _path("prefix", prefix)
    _fill_masks(s, layers, rivers, riverwidth, splat, water, relief)
    _write_with(_native.lib.hevrit_write_masks, s, samples, threads, progress, console)


def masks(
    field: np.ndarray,
    *,
    layers: Optional[Sequence[str]] = None,
    rivers: Number = 0.001,
    riverwidth: Number = 0.0,
    splat: Sequence[Number] = (45.0, 0.8, 2.0),
    water: Number = 0.0,
    relief: Optional[Number] = None,
    threads: Optional[int] = None,
    progress: Optional[Progress] = None,
    console: Optional[Console] = None,
    **settings: Any,
) -> Dict[str, np.ndarray]:
    """The masks of a field as arrays, by layer name: N x N float32 values
    (those the .tif files hold) for flow, rivers, lakes, slope, curvature,
    wetness and deposition (the field's ``erosion_change``), N x N x 4
    uint8 weights (rock, grass, sand, snow) for splat. The keywords are
    those of ``write_masks``; the layers' suffixes do not matter here.
    """
    samples, kw, s = _settings_of(field, "masks", settings)
    _fill_masks(s, layers, rivers, riverwidth, splat, water, relief)
    call = _Call(threads, progress, console)
    handle = _native.MASKS_P()
    code = _on_samples(_native.lib.hevrit_compute_masks, s, call, samples, ctypes.byref(handle))
    try:
        call.finish(code)
        n = samples.shape[0]
        made: Dict[str, np.ndarray] = {}
        for name, layer in _MASK_CODES.items():
            if layer == _native.MASK_SPLAT:
                bytes_ = _native.lib.hevrit_masks_splat(handle)
                if bytes_:
                    made[name] = np.ctypeslib.as_array(bytes_, shape=(n, n, 4)).copy()
            else:
                values = _native.lib.hevrit_masks_values(handle, layer)
                if values:
                    made[name] = np.ctypeslib.as_array(values, shape=(n, n)).copy()
        return made
    finally:
        _native.lib.hevrit_masks_free(handle)


def write_pyramid(
    levels: int,
    name: Optional[PathLike] = None,
    *,
    type: Optional[str] = None,
    edge: bool = False,
    tiles: Union[None, int, Tuple[str, int]] = None,
    preview: Optional[PathLike] = None,
    normals: Optional[PathLike] = None,
    water: Number = 0.0,
    relief: Optional[Number] = None,
    threads: Optional[int] = None,
    progress: Optional[Progress] = None,
    console: Optional[Console] = None,
    **generation: Any,
) -> int:
    """Writes the same world at ``mesh``, half of it, a quarter, ... in
    ``levels`` files, as the program's -pyramid does, and returns the seed
    used (drawn from the clock when none was given). Level l goes under
    ``name`` with "_lod<l>" before its extension (level 0 under ``name``
    itself), its pictures likewise; each level is byte for byte what
    ``generate(world=True, mesh=mesh >> l, ...)`` and ``write`` make. The
    keywords are those of ``generate``, ``write`` and ``write_pictures``.

    Raises ``BadSettings`` when the mesh does not halve evenly down to a
    side of 2 or for a setting that breaks a rule, and ``WriteFailed`` as
    ``write``; the files of the levels before a failure stay.
    """
    _check_keywords(generation, list(_GENERATION_DEFAULTS), "write_pyramid")
    kw = dict(_GENERATION_DEFAULTS)
    kw.update(generation)
    s = _new_settings()
    _fill_generation(s, kw)
    s.format = _type_code(type, name)
    if name is not None:
        s.name = _path("name", name)
    s.edge = 1 if _flag("edge", edge) else 0
    _fill_tiles(s, tiles)
    _fill_pictures(s, preview, normals, water, relief)
    count = _integer("levels", levels)
    call = _Call(threads, progress, console)
    seed = ctypes.c_int()
    code = _native.lib.hevrit_write_pyramid(
        ctypes.byref(s), ctypes.byref(call.run), count, ctypes.byref(seed), ctypes.byref(call.message)
    )
    call.finish(code)
    return seed.value


def _measured(
    field: np.ndarray, function: str, threads: Optional[int], settings: Dict[str, Any]
) -> Tuple[Dict[str, float], str]:
    samples, kw, s = _settings_of(field, function, settings)
    call = _Call(threads, None)
    measures = _native.Terrain()
    measures.size = ctypes.sizeof(measures)
    report = ctypes.c_void_p()
    code = _on_samples(
        _native.lib.hevrit_measure_terrain,
        s,
        call,
        samples,
        ctypes.byref(measures),
        ctypes.byref(report),
    )
    text = ""
    if report.value:
        text = ctypes.string_at(report.value).decode()
        _native.lib.hevrit_message_free(report)
    call.finish(code)
    return {m: getattr(measures, m) for m in _native.TERRAIN_MEASURES}, text


def measure_terrain(
    field: np.ndarray, *, threads: Optional[int] = None, **settings: Any
) -> Dict[str, float]:
    """The measurements of a field the program's -stats prints, by name
    (drainage_exponent, hack_exponent, concavity, hypsometric_integral,
    median_slope, flat_share, curvature_skewness, spectral_slope,
    hillslope_length, closed_depressions, slope_pile_up, border_ratio,
    diagonal_steps; NaN where the field is too small or too featureless to
    give one). The field drains to its lowest sample, or through its border
    when it was made with ``wrapoff`` (or ``wrapoff=True`` is given here).
    """
    return _measured(field, "measure_terrain", threads, settings)[0]


def terrain_report(field: np.ndarray, *, threads: Optional[int] = None, **settings: Any) -> str:
    """The terrain report -stats prints for a field: a heading line, then
    one line per measure of ``measure_terrain`` with the range real terrain
    gives in brackets."""
    return _measured(field, "terrain_report", threads, settings)[1]
