"""write and write_pictures: the program's bytes for every format and for
both pictures, from a field of generate or from any array."""

import numpy as np
import pytest

import hevrit
from PIL import Image

SETTINGS = dict(mesh=72, seed=31, dim=2.4, craters=(1.5,), limit=(-0.1, 1.0))
ARGS = "-mesh 72 -seed 31 -dim 2.4 -craters 1.5 -limit -0.1 1"


@pytest.mark.parametrize("type_word", ["tga", "pgm", "pg8", "png", "oct", "mat", "r16", "tif"])
@pytest.mark.parametrize("edge", [False, True])
def test_every_format_is_the_programs(run, tmp_path, type_word, edge):
    name = "terrain." + type_word
    run(*ARGS.split(), "-type", type_word, "-name", name, *(["-edge"] if edge else []))
    program = (tmp_path / name).read_bytes()
    (tmp_path / name).unlink()
    field = hevrit.generate(**SETTINGS)
    # The suffix names the type when no type is given; the headers record
    # the name as given.
    with pytest.MonkeyPatch.context() as patch:
        patch.chdir(tmp_path)
        hevrit.write(field, name, edge=edge)
    assert (tmp_path / name).read_bytes() == program


def test_a_plain_array_is_written_with_the_seed_given(run, tmp_path):
    run("-mesh", "40", "-seed", "8", "-type", "pgm", "-name", "p.pgm")
    plain = np.array(hevrit.generate(mesh=40, seed=8), dtype=np.float64)
    with pytest.MonkeyPatch.context() as patch:
        patch.chdir(tmp_path)
        hevrit.write(plain, "q.pgm", seed=8)
    program = (tmp_path / "p.pgm").read_bytes().replace(b"-name p.pgm", b"-name q.pgm")
    assert (tmp_path / "q.pgm").read_bytes() == program


def test_pictures_are_the_programs(run, tmp_path):
    run(*ARGS.split(), "-wrapoff", "-preview", "p-look.png", "-water", "0.3", "-normals",
        "p-normals.png", "-green", "dx", "-relief", "20")
    field = hevrit.generate(wrapoff=True, **SETTINGS)
    hevrit.write_pictures(field, preview=tmp_path / "look.png", water=0.3,
                          normals=tmp_path / "normals.png", green="dx", relief=20)
    assert (tmp_path / "look.png").read_bytes() == (tmp_path / "p-look.png").read_bytes()
    assert (tmp_path / "normals.png").read_bytes() == (tmp_path / "p-normals.png").read_bytes()


@pytest.mark.parametrize("mesh", [72, 2100])
def test_pictures_as_arrays_are_the_programs_pixels(run, tmp_path, mesh):
    run("-mesh", mesh, "-seed", "5", "-preview", "look.png", "-water", "0.2",
        "-normals", "normals.png", "-green", "dx")
    field = hevrit.generate(mesh=mesh, seed=5)
    with Image.open(tmp_path / "look.png") as look, Image.open(tmp_path / "normals.png") as normals:
        expected_look, expected_normals = np.asarray(look), np.asarray(normals)
    got = hevrit.preview(field, water=0.2)
    assert got.dtype == np.uint8 and got.shape == (min(mesh, 2048), min(mesh, 2048), 3)
    assert np.array_equal(got, expected_look)
    assert np.array_equal(hevrit.normal_map(field, green="dx"), expected_normals)


# (program arguments, keywords of write) of the float formats and the map
FLOAT_SETS = [
    ("-type tif -heights -120 3400 -geo 32633 500000 5200000 30 -nodata -9999",
     dict(type="tif", heights=(-120, 3400), geo=(32633, 500000, 5200000, 30), nodata=-9999)),
    ("-type tif -geo 4326 10.5 47.25 0.001 point", dict(type="tif", geo=(4326, 10.5, 47.25, 0.001, "point"))),
    ("-type exr -half -heights 0 1000", dict(type="exr", half=True, heights=(0, 1000))),
]


@pytest.mark.parametrize("args, keywords", FLOAT_SETS, ids=[a for a, _ in FLOAT_SETS])
def test_float_formats_and_the_map_are_the_programs(run, tmp_path, args, keywords):
    run("-mesh", "64", "-seed", "3", *args.split(), "-name", "p.out")
    field = hevrit.generate(mesh=64, seed=3)
    hevrit.write(field, tmp_path / "q.out", **keywords)
    assert (tmp_path / "q.out").read_bytes() == (tmp_path / "p.out").read_bytes()
