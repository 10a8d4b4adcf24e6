"""Bad input: the library's checks with the program's messages and a kind
per failure, TypeError for values of the wrong type, and no partial file."""

import numpy as np
import pytest

import hevrit

# (keywords of generate, error class, the start of its message)
SETTING_FAILURES = [
    (dict(mesh=0), hevrit.BadSettings, "A mesh size greater than zero is suggested!\n"),
    (dict(dim=0), hevrit.BadSettings, "fractal dimension must be greater than 0\n"),
    (dict(adim=[(0, 1)]), hevrit.BadSettings, "require dimension > 0\n"),
    (dict(adim=[(2.2, 0.5)] * 10), hevrit.BadSettings, "sheesh! maximum of 10 dimensions\n"),
    (dict(power=-1), hevrit.BadSettings, "power factor must be greater than 0\n"),
    (dict(peak=(1.5, 0)), hevrit.BadSettings, "-peak arguments lie in the range [0..1]\n"),
    (dict(peak=(0.5, 0.5), wrapoff=True), hevrit.BadSettings, "-wrapoff and -peak options"),
    (dict(bpfilter=(0.3, 0)), hevrit.BadSettings, "-bpfilter: Q must not be 0"),
    (dict(erode=(-1,)), hevrit.BadSettings, "-erode: the amount must not be negative\n"),
    (dict(dim=float("nan")), hevrit.BadSettings, "settings: every number must be a finite"),
    (dict(threads=0), hevrit.BadSettings, "-threads: the number of threads must be at least 1\n"),
    (dict(mesh=2**31), hevrit.BadSettings, "mesh: 2147483648 does not fit"),
    (dict(from_file="no-such-file.png"), hevrit.BadInput, "-from: "),
    (dict(mesh=64, from_file=None, start=np.zeros((32, 32))), hevrit.BadInput, "start field"),
    (dict(start=np.full((8, 8), np.inf)), hevrit.BadInput, "start: every height must be"),
    (dict(start=np.zeros((8, 9))), hevrit.BadInput, "start: a square N x N array"),
]


@pytest.mark.parametrize("keywords, kind, message", SETTING_FAILURES)
def test_settings_that_break_a_rule(keywords, kind, message):
    with pytest.raises(kind) as caught:
        hevrit.generate(**keywords)
    assert caught.value.message.startswith(message)
    assert isinstance(caught.value, hevrit.Error)
    assert caught.value.kind == kind.kind
    assert str(caught.value) == caught.value.message.rstrip("\n")


WRONG_TYPES = [
    dict(mesh="64"),
    dict(mesh=64.0),
    dict(mesh=True),
    dict(seed=1.5),
    dict(dim="2.2"),
    dict(adim=(2.2, 0.5)),
    dict(adim="2.2"),
    dict(limit=(0.5,)),
    dict(peak=0.5),
    dict(craters="yes"),
    dict(craters=(1, 2, 3, 4)),
    dict(erode=1),
    dict(wrapoff=1),
    dict(world="yes"),
    dict(from_file=5),
    dict(start="terrain.png"),
    dict(threads=2.0),
    dict(progress=5),
    dict(console="out"),
]


@pytest.mark.parametrize("keywords", WRONG_TYPES, ids=[repr(k) for k in WRONG_TYPES])
def test_values_of_the_wrong_type(keywords):
    with pytest.raises(TypeError):
        hevrit.generate(**keywords)


def test_an_unknown_keyword_is_a_type_error():
    with pytest.raises(TypeError):
        hevrit.generate(meshsize=64)
    with pytest.raises(TypeError):
        hevrit.write(np.zeros((4, 4)), "x.tga", meshsize=64)


def test_write_refuses_what_it_cannot_write_and_leaves_the_old_file(tmp_path):
    field = hevrit.generate(mesh=32, seed=1)
    old = tmp_path / "old.png"
    old.write_bytes(b"what was there")
    outside = np.array(field) * 2
    with pytest.raises(hevrit.BadInput) as caught:
        hevrit.write(outside, old)
    assert caught.value.message == "samples: every sample must lie in [0, 1]\n"
    assert old.read_bytes() == b"what was there"

    with pytest.raises(hevrit.WriteFailed) as caught:
        hevrit.write(field, tmp_path / "no-such-folder" / "terrain.png")
    assert caught.value.message == "Couldn't open output file\n"
    assert isinstance(caught.value, OSError)

    with pytest.raises(hevrit.BadSettings) as caught:
        hevrit.write(field, tmp_path / "terrain.xyz", type="xyz")
    assert caught.value.message == "Don't understand that file type.\n"
    with pytest.raises(hevrit.BadSettings):
        hevrit.write_pictures(field, normals=tmp_path / "n.png", green="up")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["old.png"]
