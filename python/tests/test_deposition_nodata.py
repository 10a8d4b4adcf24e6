"""What a field carries beside its heights: the erosion change the
deposition mask shows, and the cells a DEM started from held no value in.
Both reach the files byte for byte as the program writes them; GDAL and
Pillow read them back."""

import numpy as np
import pytest
from osgeo import gdal
from PIL import Image

import hevrit

gdal.UseExceptions()

# A real DEM whose surroundings hold no value (-32768).
TERRA_ELEV = "/usr/lib/R/site-library/terra/ex/elev.tif"


def test_deposition_and_wide_rivers_are_the_programs(run, tmp_path):
    layers = ["deposition.tif", "deposition", "rivers"]
    run("-mesh", "128", "-seed", "6", "-erode", "-masks", "p-", "-layers", ",".join(layers),
        "-riverwidth", "0.05")
    field = hevrit.generate(mesh=128, seed=6, erode=True, deposition=True)
    assert np.array_equal(field, hevrit.generate(mesh=128, seed=6, erode=True))
    hevrit.write_masks(field, tmp_path / "q-", layers=layers, riverwidth=0.05)
    for name in ["deposition.tif", "deposition.png", "rivers.png"]:
        assert (tmp_path / ("q-" + name)).read_bytes() == (tmp_path / ("p-" + name)).read_bytes(), name

    arrays = hevrit.masks(field, layers=layers, riverwidth=0.05)
    with Image.open(tmp_path / "p-deposition.tif") as values:
        assert np.array_equal(arrays["deposition"], np.asarray(values))
    assert np.array_equal(arrays["deposition"], field.erosion_change)
    assert (field.erosion_change > 0).any() and (field.erosion_change < 0).any()
    # Wider rivers cover every sample of the thin ones, and more.
    thin = hevrit.masks(field, layers=["rivers"])["rivers"]
    assert (arrays["rivers"] >= thin).all() and arrays["rivers"].sum() > thin.sum()


@pytest.mark.parametrize(
    "made, kind, message",
    [
        # The change is made only when asked for.
        (dict(erode=True), hevrit.BadInput, "deposition"),
        (dict(deposition=True), hevrit.BadSettings, "-layers: the deposition layer shows what -erode"),
        (dict(erode=True, deposition=1), TypeError, ""),
    ],
)
def test_deposition_needs_the_change(made, kind, message):
    with pytest.raises(kind) as caught:
        hevrit.masks(hevrit.generate(mesh=32, seed=2, **made), layers=["deposition"])
    if message:
        assert message in caught.value.message


def test_a_field_without_erosion_has_no_change():
    assert hevrit.generate(mesh=32, seed=2, erode=True).erosion_change is None


@pytest.fixture
def dem(tmp_path):
    """The north-west 40 x 40 of terra's elev.tif as floats; about a third of
    it is no-data."""
    path = tmp_path / "dem.tif"
    gdal.Translate(str(path), TERRA_ELEV, srcWin=[0, 0, 40, 40], outputType=gdal.GDT_Float32)
    return path


@pytest.mark.parametrize(
    "args, made, written",
    [
        ("-type tif", dict(), dict(type="tif")),
        ("-erode -type tif -nodata 5", dict(erode=True), dict(type="tif", nodata=5)),
        # Craters land on the cells too; a PNG still shows them lowest.
        ("-erode -craters -peak 0.3 0.6 -type png", dict(erode=True, craters=True, peak=(0.3, 0.6)),
         dict(type="png")),
    ],
    ids=["tif", "tif -nodata", "png"],
)
def test_nodata_cells_are_written_as_the_program_does(run, tmp_path, dem, args, made, written):
    run("-from", "dem.tif", "-seed", "9", *args.split(), "-name", "p")
    field = hevrit.generate(from_file=dem, seed=9, **made)
    assert field.nodata_mark == "-32768"
    assert 100 < field.nodata_cells.sum() < 40 * 40
    assert (field[field.nodata_cells] == 0).all()
    hevrit.write(field, tmp_path / "c", **written)
    assert (tmp_path / "c").read_bytes() == (tmp_path / "p").read_bytes()


def test_gdal_reads_the_dem_cells_as_no_data(tmp_path, dem):
    field = hevrit.generate(from_file=dem, seed=9)
    # Arrays computed from the field keep its cells.
    hevrit.write(field * 0.5, tmp_path / "half.tif")
    # The datasets stay open while their bands are read.
    source_file, written_file = gdal.Open(str(dem)), gdal.Open(str(tmp_path / "half.tif"))
    source, written = source_file.GetRasterBand(1), written_file.GetRasterBand(1)
    assert written.GetNoDataValue() == source.GetNoDataValue() == -32768
    assert np.array_equal(written.GetMaskBand().ReadAsArray(), source.GetMaskBand().ReadAsArray())
    assert np.array_equal(written.ReadAsArray() == -32768, field.nodata_cells)
    # A cut of the field is another field: the cells do not follow it.
    hevrit.write(field[:20, :20], tmp_path / "cut.tif")
    cut_file = gdal.Open(str(tmp_path / "cut.tif"))
    cut = cut_file.GetRasterBand(1).ReadAsArray()
    assert not (cut == -32768).any()
