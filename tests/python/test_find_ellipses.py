"""find_ellipses: the program's table as a structured array, and its refusals."""

import subprocess

import numpy as np
import pytest

import ellipse_pairs as ep
from conftest import program, read_pnm, run, write_pnm

COLUMNS = ["cx", "cy", "a", "b", "angle_deg", "area", "score", "edge_votes", "center_votes"]
# The decimals the program prints in each column; None for whole numbers.
DECIMALS = {"cx": 4, "cy": 4, "a": 4, "b": 4, "angle_deg": 3, "area": 2, "score": 3}


def table_text(rows):
    """Rows as the program prints its table: a header of the field names,
    then tab-separated values, fixed decimals, -0 as 0."""
    def number(value, decimals):
        text = f"{value:.{decimals}f}"
        return text[1:] if text.startswith("-") and set(text) <= set("-0.") else text

    lines = ["\t".join(rows.dtype.names)]
    for row in rows:
        lines.append("\t".join(str(row[n]) if DECIMALS.get(n) is None else number(row[n], DECIMALS[n])
                               for n in rows.dtype.names))
    return "\n".join(lines) + "\n"


def test_fields_and_dtypes(sample):
    for rows in (ep.find_ellipses(sample), ep.find_ellipses(np.zeros((40, 30), np.uint8))):
        assert list(rows.dtype.names) == COLUMNS
        for name in COLUMNS:
            assert rows.dtype[name] == (np.float64 if name in DECIMALS else np.int32)
    assert len(ep.find_ellipses(sample)) > 0


def command_line(options):
    spelled = {"max_results": "--max-results", "min_size": "--min-size", "max_size": "--max-size",
               "min_score": "--min-score", "max_ratio": "--max-ratio"}
    args = []
    for key, value in options.items():
        args += [spelled.get(key, "--" + key), value]
    return args


# (image, options): grey scenes of several kinds and sizes, a colour one, and
# every option.
CASES = [
    ("sample", {}),
    ("sample", {"min_size": 20, "max_results": 3}),
    ("sample", {"sigma": 1.5, "low": 4, "high": 12}),
    ("odd", {}),
    ("clear_03.pgm", {"min_score": 0.8, "max_ratio": 2.5, "max_size": 120}),
    ("noisy_05.pgm", {}),
    ("outline_09.pgm", {}),
    ("colour_02.ppm", {}),
]


@pytest.mark.parametrize("name, options", CASES)
def test_same_rows_as_the_program(name, options, sample, odd_image, scenes, tmp_path):
    if name == "sample":
        image = sample
    elif name == "odd":
        image = odd_image
    else:
        image = read_pnm(scenes[name])
    path = write_pnm(tmp_path / ("in.ppm" if image.ndim == 3 else "in.pgm"), image)
    printed = run(program("find_ellipses"), "-q", *command_line(options), path).decode()
    rows = ep.find_ellipses(image, **options)
    assert len(rows) > 0
    assert table_text(rows) == printed


def test_colour_becomes_grey_by_rounded_luma(scenes):
    rgb = read_pnm(scenes["colour_00.ppm"])
    weighted = rgb.astype(np.int64) @ np.array([299, 587, 114])
    grey = ((weighted + 500) // 1000).astype(np.uint8)
    colour_rows = ep.find_ellipses(rgb)
    assert len(colour_rows) > 0
    assert colour_rows.tobytes() == ep.find_ellipses(grey).tobytes()


@pytest.mark.parametrize("options", [
    {"sigma": -1.0},
    {"sigma": float("nan")},
    {"low": -1.0},
    {"high": float("inf")},
    {"low": 20.0, "high": 10.0},
    {"min_size": 30.0, "max_size": 20.0},
    {"min_score": 1.5},
    {"max_ratio": 0.5},
    {"max_ratio": float("inf")},
    {"max_size": float("inf")},
    {"max_results": -1},
    {"max_results": 2**40},
])
def test_settings_out_of_range(options, sample):
    with pytest.raises(ValueError):
        ep.find_ellipses(sample, **options)


def test_options_are_keywords_only(sample):
    with pytest.raises(TypeError):
        ep.find_ellipses(sample, 1.0)


def test_progress_reports_each_stage_as_the_program_prints_it(sample, tmp_path):
    reports = []
    rows = ep.find_ellipses(sample, progress=lambda *r: reports.append(r))
    assert [r[0] for r in reports] == ["edges", "guesses", "ellipses"]
    fractions = [r[2] for r in reports]
    assert fractions == sorted(fractions) and fractions[-1] == 1.0
    assert reports[-1][1] == len(rows)
    path = write_pnm(tmp_path / "in.pgm", sample)
    done = subprocess.run([str(program("find_ellipses")), str(path)], capture_output=True, check=True)
    assert done.stderr.decode() == "".join(f"find_ellipses: {r[3]}\n" for r in reports)


def test_progress_must_be_callable_and_its_exception_ends_the_call(sample):
    with pytest.raises(TypeError):
        ep.find_ellipses(sample, progress=3)

    def stop(stage, *_):
        if stage == "guesses":
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        ep.find_ellipses(sample, progress=stop)
