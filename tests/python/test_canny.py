"""canny: the same three rasters as the canny program, and its refusals."""

import numpy as np
import pytest

import ellipse_pairs as ep
from conftest import parse_pnm, pnm_bytes, program, read_pnm, run

# (image, sigma, high, low): the defaults, thresholds and widths on both
# sides of them, a sigma of 0, and images smaller than the kernel.
CASES = [
    ("sample", 1.0, 255, 1),
    ("sample", 0.5, 200, 40),
    ("sample", 2.0, 120, 30),
    ("sample", 0.0, 255, 1),
    ("odd", 1.4, 90, 20),
    ("odd", 6.0, 20, 5),
    ("crop", 1.0, 60, 10),
    ("tiny", 1.0, 30, 1),
    ("row", 0.8, 40, 10),
]


def case_image(name, sample, odd_image):
    rng = np.random.default_rng(7)
    return {
        "sample": sample,
        "odd": odd_image,
        # A view with an odd offset and odd sides, read through its strides.
        "crop": sample[3:100, 5:136],
        "tiny": rng.integers(0, 256, (3, 2), dtype=np.uint8),
        "row": rng.integers(0, 256, (1, 37), dtype=np.uint8),
    }[name]


@pytest.mark.parametrize("name, sigma, high, low", CASES)
def test_same_rasters_as_the_program(name, sigma, high, low, sample, odd_image, tmp_path):
    image = case_image(name, sample, odd_image)
    edges = run(program("canny"), "-d", sigma, "-h", high, "-l", low, "-s", "s.pgm", "-o", "o.pgm",
                stdin=pnm_bytes(image), cwd=tmp_path)
    got = ep.canny(image, sigma=sigma, high=high, low=low)
    for mine, theirs in [(got.edges, parse_pnm(edges)),
                         (got.strength, read_pnm(tmp_path / "s.pgm")),
                         (got.orientation, read_pnm(tmp_path / "o.pgm"))]:
        assert mine.dtype == np.uint8 and mine.shape == image.shape
        assert mine.tobytes() == theirs.tobytes()


def test_defaults_are_the_programs(odd_image, tmp_path):
    edges = run(program("canny"), "-s", "s.pgm", "-o", "o.pgm", stdin=pnm_bytes(odd_image),
                cwd=tmp_path)
    got = ep.canny(odd_image)
    assert got.edges.tobytes() == parse_pnm(edges).tobytes()
    assert got.strength.tobytes() == read_pnm(tmp_path / "s.pgm").tobytes()
    assert got.orientation.tobytes() == read_pnm(tmp_path / "o.pgm").tobytes()


def test_results_unpack_and_own_their_memory(sample):
    edges, strength, orientation = ep.canny(sample)
    for a in (edges, strength, orientation):
        assert a.flags.c_contiguous and a.flags.writeable
    # Each array has its own buffer: writing into one leaves the others.
    strength[:] = 0
    assert orientation.any() and edges.any()


@pytest.mark.parametrize("options", [
    {"sigma": -0.5},
    # Not a number: refused, where the program finds no gradient.
    {"sigma": float("nan")},
    {"sigma": float("inf")},
    {"high": 256},
    {"low": 0},
    {"high": 10, "low": 20},
    # Beyond 32 bits: refused, not wrapped round to 100.
    {"high": 2**32 + 100},
])
def test_settings_out_of_range(options, sample):
    with pytest.raises(ValueError):
        ep.canny(sample, **options)
