"""The masks: the program's -masks files byte for byte, and the same values
as arrays; the mask settings' checks."""

import numpy as np
import pytest
from PIL import Image

import hevrit

# (program arguments, keywords of generate, keywords of the masks)
MASK_SETS = [
    (
        "-mesh 96 -seed 4 -erode -rivers 0.002 -water 0.1",
        dict(mesh=96, seed=4, erode=True),
        dict(rivers=0.002, water=0.1),
    ),
    (
        "-mesh 80 -seed 6 -wrapoff -craters -splat 40 0.7 1.5 -relief 12",
        dict(mesh=80, seed=6, wrapoff=True, craters=True),
        dict(splat=(40, 0.7, 1.5), relief=12),
    ),
]
LAYERS = ["flow.tif", "rivers", "lakes", "slope.tif", "curvature.tif", "wetness", "splat"]


@pytest.mark.parametrize("args, made, keywords", MASK_SETS, ids=[a for a, _, _ in MASK_SETS])
def test_mask_files_and_arrays_are_the_programs(run, tmp_path, args, made, keywords):
    run(*args.split(), "-masks", "p-", "-layers", ",".join(LAYERS))
    field = hevrit.generate(**made)
    hevrit.write_masks(field, tmp_path / "q-", layers=LAYERS, **keywords)
    for layer in LAYERS:
        name = layer if "." in layer else layer + ".png"
        assert (tmp_path / ("q-" + name)).read_bytes() == (tmp_path / ("p-" + name)).read_bytes(), layer

    arrays = hevrit.masks(field, layers=LAYERS, **keywords)
    assert set(arrays) == {layer.partition(".")[0] for layer in LAYERS}
    for layer in ("flow", "slope", "curvature"):
        with Image.open(tmp_path / f"p-{layer}.tif") as values:
            assert np.array_equal(arrays[layer], np.asarray(values)), layer
    with Image.open(tmp_path / "p-splat.png") as weights:
        assert weights.mode == "RGBA"
        assert np.array_equal(arrays["splat"], np.asarray(weights))


def test_without_layers_the_default_set():
    arrays = hevrit.masks(hevrit.generate(mesh=32, seed=1))
    assert "deposition" not in arrays and {"flow", "slope", "splat"} <= set(arrays)
    assert arrays["splat"].shape == (32, 32, 4) and arrays["flow"].dtype == np.float32


@pytest.mark.parametrize(
    "keywords, kind, message",
    [
        (dict(layers=["deposition"]), hevrit.BadSettings, "-layers: the deposition layer shows what -erode"),
        (dict(layers=["splat.tif"]), hevrit.BadSettings, "-layers: the splat map is an RGBA"),
        (dict(layers=["rivers.exr"]), hevrit.BadSettings, 'layers: no layer is called "rivers.exr"'),
        (dict(rivers=0), hevrit.BadSettings, "-rivers: the drained share"),
        (dict(splat=(95, 0.8, 2)), hevrit.BadSettings, "-splat: the rock slope is in degrees"),
        (dict(layers="flow"), TypeError, ""),
        (dict(splat=(45, 0.8)), TypeError, ""),
    ],
)
def test_mask_settings_that_break_a_rule(tmp_path, keywords, kind, message):
    field = hevrit.generate(mesh=32, seed=1)
    with pytest.raises(kind) as caught:
        hevrit.write_masks(field, tmp_path / "m-", **keywords)
    if message:
        assert caught.value.message.startswith(message)
    assert list(tmp_path.iterdir()) == []
