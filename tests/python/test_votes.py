"""The three votes: the programs' grids and peaks, the result's layout, and
the refusals of bad settings."""

import re

import numpy as np
import pytest

import ellipse_pairs as ep
from conftest import program, read_pnm, run, write_pnm

FLAGS = {"edges": "-e", "threshold": "-t", "box_width": "-Bw", "box_height": "-Bh",
         "max_ratio": "-m", "center_distance": "-c"}


def flags(options):
    """The programs' spelling of keyword options (centers go in a file)."""
    args = []
    for key, value in options.items():
        if key != "centers":
            args += [FLAGS.get(key, "-" + key), value]
    return args


def listing(stdout, title):
    """The peaks a Hough program lists under title: (indices, count) per line."""
    lines = stdout.decode().splitlines()
    peaks = []
    for line in lines[lines.index(title) + 1:]:
        indices = re.findall(r"\((-?\d+)\)", line)
        if not indices:
            break
        peaks.append((tuple(map(int, indices)), int(line.split()[-1])))
    return peaks


def first_peaks(result, index_fields, n):
    return [(tuple(int(p[f]) for f in index_fields), int(p["count"])) for p in result.peaks[:n]]


@pytest.fixture(scope="module")
def gradients(sample, tmp_path_factory):
    """The sample's gradient pair as the canny program writes it: the folder
    with image.pgm, s.pgm and o.pgm, and the two rasters read back."""
    folder = tmp_path_factory.mktemp("gradients")
    image = write_pnm(folder / "image.pgm", sample)
    run(program("canny"), "-s", "s.pgm", "-o", "o.pgm", stdin=image.read_bytes(), cwd=folder)
    return folder, read_pnm(folder / "s.pgm"), read_pnm(folder / "o.pgm")


@pytest.mark.parametrize("options", [
    {},
    {"box_width": 40, "box_height": 40},
    {"edges": 0, "threshold": 40, "ny": 50, "nx": 70, "y0": 0.1, "x1": 0.9, "max_ratio": 3},
    {"edges": 2000, "box_width": 30, "box_height": 20},
])
def test_centers_as_the_program_lists_them(options, gradients):
    folder, strength, orientation = gradients
    out = run(program("hough_center"), *flags(options), "image.pgm", "o.pgm", "s.pgm", "r.pgm",
              "c.txt", cwd=folder)
    result = ep.vote_centers(strength, orientation, **options)
    assert first_peaks(result, ["y_index", "x_index"], 10) == listing(out, "top ten")
    if options.get("edges", -1) != 0:
        assert f"nedges = {result.edge_count} " in out.decode()


# Centres near three of the sample's ellipses, exact in binary so that the
# list file and the array hold the same single-precision values.
CENTERS = np.array([[0.3125, 0.71875], [0.5, 0.5], [0.703125, 0.703125]])


@pytest.mark.parametrize("options", [
    {},
    {"box_width": 40, "box_height": 40, "centers": CENTERS, "center_distance": 0.05},
    {"max_ratio": 2, "na": 40, "no": 90, "a1": 0.1, "box_width": 30},
    {"o0": -1.0, "o1": 1.2, "a0": 0.01, "a1": 0.05, "na": 30, "edges": 1500},
])
def test_area_orient_grid_as_the_program_writes_it(options, gradients):
    folder, strength, orientation = gradients
    files = ["o.pgm", "s.pgm"]
    if "centers" in options:
        lines = [str(len(CENTERS))] + [f"{x}  {y}" for x, y in CENTERS]
        (folder / "centers.txt").write_text("\n".join(lines) + "\n")
        files.append("centers.txt")
    out = run(program("hough_area_orient"), *flags(options), *files, "core.pgm", cwd=folder)
    result = ep.vote_area_orient(strength, orientation, **options)
    assert first_peaks(result, ["area_index", "orientation_index"], 10) == listing(out, "top ten")
    # The core file is the grid scaled so that its largest count is 255.
    largest = int(result.grid.max())
    assert largest > 0
    scaled = (result.grid.astype(np.int64) * 255 // largest).astype(np.uint8)
    assert scaled.tobytes() == read_pnm(folder / "core.pgm").tobytes()


def test_center_filter_keeps_only_votes_near_the_centers(gradients):
    _, strength, orientation = gradients
    near = ep.vote_area_orient(strength, orientation, centers=CENTERS, center_distance=0.05)
    nowhere = ep.vote_area_orient(strength, orientation, centers=[[5.0, 5.0]], center_distance=0.05)
    everything = ep.vote_area_orient(strength, orientation)
    assert 0 < near.grid.sum() < everything.grid.sum()
    assert nowhere.grid.sum() == 0


@pytest.mark.parametrize("options", [
    {"box_width": 30, "box_height": 30, "ny": 40, "nx": 40, "na": 20},
    {"box_width": 40, "box_height": 40, "ny": 40, "nx": 40, "na": 30, "a1": 0.1, "max_ratio": 4},
])
def test_center_area_as_the_program_lists_it(options, gradients):
    folder, strength, orientation = gradients
    out = run(program("hough_center_area"), *flags(options), "image.pgm", "o.pgm", "s.pgm",
              "r.pgm", cwd=folder)
    result = ep.vote_center_area(strength, orientation, **options)
    assert (first_peaks(result, ["y_index", "x_index", "area_index"], 20)
            == listing(out, "top twenty"))


# (function, options, shape of the grid, axes as (name, start, end, cells)).
LAYOUTS = [
    (ep.vote_centers, {"ny": 30, "nx": 40, "y0": 0.1, "x1": 0.8, "box_width": 40},
     (30, 40), [("y", 0.1, 1.0, 30), ("x", 0.0, 0.8, 40)]),
    (ep.vote_area_orient, {"na": 20, "no": 36, "a1": 0.2, "box_width": 40},
     (20, 36), [("area", 0.0, 0.2, 20), ("orientation", -np.pi / 2, np.pi / 2, 36)]),
    (ep.vote_center_area, {"ny": 12, "nx": 16, "na": 10, "a1": 0.1, "box_width": 40},
     (12, 16, 10), [("y", 0.0, 1.0, 12), ("x", 0.0, 1.0, 16), ("area", 0.0, 0.1, 10)]),
]


@pytest.mark.parametrize("vote, options, shape, axes", LAYOUTS)
def test_grid_and_peaks_layout(vote, options, shape, axes, gradients):
    _, strength, orientation = gradients
    result = vote(strength, orientation, **options)
    grid, peaks, threshold, edge_count = result
    assert grid.dtype == np.int32 and grid.shape == shape and grid.flags.c_contiguous
    names = [a[0] for a in axes]
    assert list(peaks.dtype.names) == [n + "_index" for n in names] + ["count"] + names
    assert len(peaks) > 0
    counts = peaks["count"]
    assert np.all(counts[:-1] >= counts[1:])
    for p in peaks:
        index = tuple(int(p[n + "_index"]) for n in names)
        # Peaks lie inside the grid, off its border, and hold their cell's count.
        assert all(0 < i < s - 1 for i, s in zip(index, shape))
        assert grid[index] == p["count"]
        for (name, start, end, cells), i in zip(axes, index):
            assert p[name] == pytest.approx(start + (i + 0.5) * (end - start) / cells, abs=1e-6)
    # The default edge count is 1% of the pixels, and the threshold its rank.
    assert edge_count == strength.size // 100
    assert np.count_nonzero(strength > threshold) <= edge_count
    assert np.count_nonzero(strength >= threshold) > edge_count


@pytest.mark.parametrize("vote, options", [
    (ep.vote_centers, {"ny": 0}),
    (ep.vote_centers, {"nx": -3}),
    (ep.vote_centers, {"ny": 70000, "nx": 70000}),
    (ep.vote_centers, {"edges": 10**6}),
    (ep.vote_centers, {"edges": -2}),
    (ep.vote_centers, {"box_width": 2**31}),
    (ep.vote_area_orient, {"na": 0}),
    (ep.vote_area_orient, {"center_distance": 0.1}),
    (ep.vote_area_orient, {"centers": CENTERS}),
    (ep.vote_area_orient, {"centers": [0.5, 0.5], "center_distance": 0.1}),
    (ep.vote_area_orient, {"centers": np.zeros((2, 3)), "center_distance": 0.1}),
    (ep.vote_center_area, {"na": 0}),
    (ep.vote_center_area, {"ny": 2000, "nx": 2000, "na": 1000}),
    # Ranges, ratios and distances are finite numbers of single precision.
    (ep.vote_centers, {"y0": float("nan")}),
    (ep.vote_centers, {"x1": float("inf")}),
    (ep.vote_centers, {"y1": 1e300}),
    (ep.vote_centers, {"max_ratio": float("nan")}),
    (ep.vote_area_orient, {"o1": float("-inf")}),
    (ep.vote_area_orient, {"max_ratio": float("inf")}),
    (ep.vote_area_orient, {"centers": CENTERS, "center_distance": float("nan")}),
    (ep.vote_area_orient, {"centers": [[float("nan"), 0.5]], "center_distance": 0.1}),
    (ep.vote_center_area, {"a1": float("nan")}),
])
def test_settings_out_of_range(vote, options, gradients):
    _, strength, orientation = gradients
    with pytest.raises(ValueError):
        vote(strength, orientation, **options)


def test_centers_must_be_numbers(gradients):
    _, strength, orientation = gradients
    with pytest.raises(TypeError):
        ep.vote_area_orient(strength, orientation, centers=[["a", "b"]], center_distance=0.1)


def test_gradient_pair_of_two_shapes(gradients):
    _, strength, orientation = gradients
    for vote in (ep.vote_centers, ep.vote_area_orient, ep.vote_center_area):
        with pytest.raises(ValueError, match="differ"):
            vote(strength, orientation[:, 1:])
