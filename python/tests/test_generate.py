"""The field generate returns: the program's float TIFF, bit for bit, for
a set of option combinations, read by Pillow; the same for every thread
count; the seed it was made from; the start from a file or an array."""

import threading

import numpy as np
import pytest
from PIL import Image

import hevrit

# (program arguments, the same as keywords of generate)
OPTION_SETS = [
    ("-mesh 64 -seed 7", dict(mesh=64, seed=7)),
    (
        "-mesh 96 -seed -3 -dim 2.3 -adim 2.6 0.3 -adim 1.9 0.5 -power 1.7 -peak 0.25 0.75",
        dict(mesh=96, seed=-3, dim=2.3, adim=[(2.6, 0.3), (1.9, 0.5)], power=1.7, peak=(0.25, 0.75)),
    ),
    (
        "-mesh 100 -seed 5 -craters 2 0.5 -wrapoff -erode 0.7 30 -limit -0.2 1",
        dict(mesh=100, seed=5, craters=(2, 0.5), wrapoff=True, erode=(0.7, 30), limit=(-0.2, 1)),
    ),
    (
        "-mesh 80 -seed 9 -bp 0.3 2 -br 0.1 4 -lp 0.5 2 -hp 0.02 1 -craters -erode",
        dict(
            mesh=80, seed=9, bpfilter=(0.3, 2), brfilter=(0.1, 4), lpfilter=(0.5, 2),
            hpfilter=(0.02, 1), craters=True, erode=True,
        ),
    ),
    ("-mesh 64 -seed 8 -world -dim 2.4", dict(mesh=64, seed=8, world=True, dim=2.4)),
]


def read_tiff(path):
    with Image.open(path) as picture:
        assert picture.mode == "F"
        return np.asarray(picture)


def same_bits(a, b):
    return a.shape == b.shape and np.array_equal(
        np.ascontiguousarray(a, np.float32).view(np.uint32),
        np.ascontiguousarray(b, np.float32).view(np.uint32),
    )


@pytest.mark.parametrize("args, keywords", OPTION_SETS, ids=[a for a, _ in OPTION_SETS])
def test_field_is_the_programs_float_tiff(run, tmp_path, args, keywords):
    run(*args.split(), "-type", "tif", "-name", "program.tif")
    field = hevrit.generate(**keywords)
    assert isinstance(field, np.ndarray) and field.dtype == np.float32
    assert same_bits(field, read_tiff(tmp_path / "program.tif"))
    assert field.seed == keywords["seed"]
    # The last rescale's single-precision scale may leave the top one step
    # below 1; the peak is the top either way.
    below_one = np.nextafter(np.float32(1.0), np.float32(0.0))
    assert field[field.peak] == field.max() and below_one <= field.max() <= 1.0
    assert field.min() == 0.0


def test_every_thread_count_gives_the_same_bits():
    keywords = dict(mesh=200, seed=21, craters=True, erode=True)
    texts = {}
    fields = {}
    for threads in (1, 2, 7):
        pieces = []
        fields[threads] = hevrit.generate(
            threads=threads, console=lambda text, stream: pieces.append((stream, text)), **keywords
        )
        texts[threads] = pieces
    assert same_bits(fields[1], fields[2]) and same_bits(fields[1], fields[7])
    assert texts[1] == texts[2] == texts[7]
    assert {stream for stream, _ in texts[1]} == {"out"}
    assert "".join(t for _, t in texts[1]).startswith("-seed 21\nSuccess allocating 200 x 200")


def test_calls_on_several_python_threads_at_once():
    expected = hevrit.generate(mesh=128, seed=4, erode=True)
    results = [None] * 4

    def make(i):
        results[i] = hevrit.generate(mesh=128, seed=4, erode=True, threads=2)

    workers = [threading.Thread(target=make, args=(i,)) for i in range(4)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert all(same_bits(r, expected) for r in results)


def test_the_seed_drawn_from_the_clock_is_exposed():
    drawn = hevrit.generate(mesh=48)
    assert isinstance(drawn.seed, int)
    assert same_bits(hevrit.generate(mesh=48, seed=drawn.seed), drawn)


def test_start_from_a_file_or_an_array_as_from(run, tmp_path):
    base = hevrit.generate(mesh=64, seed=12, power=2.0)
    hevrit.write(base, tmp_path / "start.tif")
    run("-from", "start.tif", "-seed", "12", "-erode", "-craters", "-type", "tif", "-name", "from.tif")
    program = read_tiff(tmp_path / "from.tif")
    from_file = hevrit.generate(from_file=tmp_path / "start.tif", seed=12, erode=True, craters=True)
    from_array = hevrit.generate(start=base, seed=12, erode=True, craters=True)
    assert same_bits(from_file, program)
    assert same_bits(from_array, program)


def test_progress_reports_each_stage_from_zero_to_its_total():
    seen = {}
    field = hevrit.generate(
        mesh=256, seed=2, erode=True, craters=True,
        progress=lambda stage, done, total: seen.setdefault(stage, []).append((done, total)),
    )
    assert same_bits(field, hevrit.generate(mesh=256, seed=2, erode=True, craters=True))
    assert {"band fill", "transform", "erosion", "craters"} <= set(seen)
    for stage, calls in seen.items():
        total = calls[0][1]
        assert calls[0] == (0, total) and calls[-1] == (total, total), stage
        assert all(t == total for _, t in calls), stage
        assert [d for d, _ in calls] == sorted(d for d, _ in calls), stage


@pytest.mark.parametrize("which", ["progress", "console"])
def test_a_callback_that_raises_raises_from_generate(which):
    def fails(*args):
        raise KeyError("stop")

    with pytest.raises(KeyError):
        hevrit.generate(mesh=32, seed=1, **{which: fails})


def test_the_field_outlives_everything_but_itself():
    field = hevrit.generate(mesh=64, seed=3)
    copy = np.array(field)
    view = field[10:20, 5:]
    del field
    import gc

    gc.collect()
    assert same_bits(view, copy[10:20, 5:])


def test_numpy_numbers_are_numbers():
    plain = hevrit.generate(mesh=48, seed=3, dim=2.25, adim=[(2.5, 0.25)], craters=(1.0, 2.0))
    numpy = hevrit.generate(
        mesh=np.int64(48), seed=np.int32(3), dim=np.float64(2.25), adim=np.array([[2.5, 0.25]]),
        craters=np.array([1.0, 2.0]), threads=np.int64(2),
    )
    assert same_bits(plain, numpy)
