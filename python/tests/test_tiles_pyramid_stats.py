"""Tiles, the LOD pyramid, the terrain report and a GeoTIFF's place on the
map from Python: each what the program writes or prints, read back by the
clients users read them with (Pillow for tiles, GDAL for the placement)."""

import math

import numpy as np
import pytest

import hevrit
from osgeo import gdal
from PIL import Image


@pytest.mark.parametrize(
    "tiles, args, names",
    [
        (2, ["-type", "png", "-tiles", "2"], ["_x0_y0.png", "_x0_y1.png", "_x1_y0.png", "_x1_y1.png"]),
        (("unity", 2), ["-mesh", "64", "-type", "r16", "-tiles", "unity", "2"], ["_X0_Z0.r16", "_X1_Z1.r16"]),
    ],
)
def test_tiles_are_the_programs(run, tmp_path, tiles, args, names):
    suffix = names[0].rsplit(".", 1)[1]
    run("-mesh", "64", "-seed", "5", *args, "-name", f"p.{suffix}")
    field = hevrit.generate(mesh=64, seed=5)
    hevrit.write(field, tmp_path / f"c.{suffix}", tiles=tiles)
    for name in names:
        assert (tmp_path / f"c{name}").read_bytes() == (tmp_path / f"p{name}").read_bytes()
    assert not (tmp_path / f"c.{suffix}").exists()


def test_a_tile_holds_its_share_of_the_field(tmp_path):
    # Two tiles a side of a 64 mesh are 33 samples each, sharing the middle
    # line and position; 16-bit PNG as Pillow reads it.
    field = hevrit.generate(mesh=64, seed=5)
    hevrit.write(field, tmp_path / "t.png", tiles=2)
    with Image.open(tmp_path / "t_x1_y0.png") as tile:
        assert tile.size == (33, 33)
        pixels = np.array(tile, dtype=np.int64)
    codes = np.floor(np.asarray(field, dtype=np.float64) * 65535 + 0.5).astype(np.int64)
    assert np.abs(pixels[:, :32] - codes[:33, 32:]).max() <= 1
    # The last position of the right-hand tile wraps round to position 0.
    assert np.abs(pixels[:, 32] - codes[:33, 0]).max() <= 1


@pytest.mark.parametrize(
    "tiles, error",
    [
        (("unity", 2), hevrit.BadSettings),  # Unity tiles are RAW16 only
        (("hexagons", 2), hevrit.BadSettings),
        ("2", TypeError),
        ((2, "unreal"), TypeError),
    ],
)
def test_tile_layouts_refused(tmp_path, tiles, error):
    field = hevrit.generate(mesh=64, seed=5)
    with pytest.raises(error):
        hevrit.write(field, tmp_path / "t.png", tiles=tiles)
    assert list(tmp_path.iterdir()) == []


def test_pyramid_is_the_programs(run, tmp_path):
    run("-mesh", "64", "-seed", "3", "-type", "png", "-name", "p.png", "-normals", "n.png", "-pyramid", "3")
    (tmp_path / "c").mkdir()
    seed = hevrit.write_pyramid(3, tmp_path / "c" / "p.png", normals=tmp_path / "c" / "n.png", mesh=64, seed=3)
    assert seed == 3
    for name in ["p.png", "p_lod1.png", "p_lod2.png", "n.png", "n_lod1.png", "n_lod2.png"]:
        assert (tmp_path / "c" / name).read_bytes() == (tmp_path / name).read_bytes(), name
    # Each level is the world field of its size.
    with Image.open(tmp_path / "p_lod2.png") as level:
        assert level.size == (16, 16)


def test_pyramid_draws_one_seed_for_every_level(tmp_path):
    seed = hevrit.write_pyramid(2, tmp_path / "w.tif", mesh=32)
    assert 0 <= seed < 1000000
    level1 = np.array(Image.open(tmp_path / "w_lod1.tif"))
    expected = hevrit.generate(mesh=16, seed=seed, world=True)
    assert np.array_equal(level1, expected)


def test_pyramid_refusals():
    with pytest.raises(hevrit.BadSettings, match="does not halve evenly"):
        hevrit.write_pyramid(7, "never.png", mesh=64, seed=1)
    with pytest.raises(hevrit.BadSettings, match="1 or more"):
        hevrit.write_pyramid(0, "never.png", mesh=64, seed=1)


def test_terrain_report_is_the_programs(run):
    printed = run("-mesh", "64", "-seed", "5", "-erode", "-stats").stdout
    field = hevrit.generate(mesh=64, seed=5, erode=True)
    report = hevrit.terrain_report(field)
    assert report.startswith("terrain statistics")
    assert printed.endswith(report)
    measures = hevrit.measure_terrain(field)
    assert f"{measures['hypsometric_integral']:.2f}" in report
    # A 64 mesh is too small for the spectral slope's band.
    assert math.isnan(measures["spectral_slope"])


def test_terrain_measures_follow_the_drainage_rule():
    field = hevrit.generate(mesh=64, seed=5, erode=True)
    wrapped = hevrit.measure_terrain(field)
    bordered = hevrit.measure_terrain(field, wrapoff=True)
    assert wrapped["border_ratio"] == bordered["border_ratio"]
    assert wrapped["drainage_exponent"] != bordered["drainage_exponent"]


def test_geotiff_placement_is_carried(run, tmp_path):
    run("-mesh", "32", "-seed", "4", "-type", "tif", "-name", "placed.tif",
        "-geo", "32633", "500000", "5200000", "30", "-nodata", "-9999")
    run("-from", "placed.tif", "-seed", "9", "-type", "tif", "-name", "p.tif")
    field = hevrit.generate(from_file=tmp_path / "placed.tif", seed=9)
    assert isinstance(field.placement, hevrit.Placement)
    hevrit.write(field, tmp_path / "c.tif")
    assert (tmp_path / "c.tif").read_bytes() == (tmp_path / "p.tif").read_bytes()
    # Arrays computed from the field keep its place.
    hevrit.write(field * 0.5, tmp_path / "half.tif")
    for name in ["c.tif", "half.tif"]:
        data = gdal.Open(str(tmp_path / name))
        assert data.GetGeoTransform() == pytest.approx((500000, 30, 0, 5200000, 0, -30))
        assert data.GetSpatialRef().GetAuthorityCode(None) == "32633"
    # -geo places it elsewhere.
    hevrit.write(field, tmp_path / "moved.tif", geo=(4326, 10, 50, 0.001))
    moved = gdal.Open(str(tmp_path / "moved.tif"))
    assert moved.GetGeoTransform() == pytest.approx((10, 0.001, 0, 50, 0, -0.001))
    assert moved.GetSpatialRef().GetAuthorityCode(None) == "4326"
    # A field made here has no place.
    assert hevrit.generate(mesh=16, seed=1).placement is None
