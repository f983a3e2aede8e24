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


def test_a_guess_budget_reached_is_a_warning_or_a_report(sample):
    with pytest.warns(RuntimeWarning, match="guess budget"):
        few = ep.find_ellipses(sample, max_guesses=1)
    assert len(few) <= 1
    reports = []
    ep.find_ellipses(sample, max_guesses=1, progress=lambda *r: reports.append(r))
    assert [r[0] for r in reports] == ["edges", "guesses", "budget", "ellipses"]
    with pytest.raises(ValueError):
        ep.find_ellipses(sample, max_guesses=-1)


def test_threads_change_nothing_but_the_time(sample):
    one = ep.find_ellipses(sample, threads=1)
    assert len(one) >= 1
    for threads in (2, 7, 0):
        assert ep.find_ellipses(sample, threads=threads).tobytes() == one.tobytes()
    for bad in (-1, 1025):
        with pytest.raises(ValueError):
            ep.find_ellipses(sample, threads=bad)


def as_dtype(image, dtype):
    """The uint8 image as the other dtypes hold the same picture: 16-bit
    samples v * 257 (v in both bytes, which scales back to v), floats v /
    255."""
    if dtype == np.uint16:
        return image.astype(np.uint16) * 257
    return (image / np.float64(255)).astype(dtype)


@pytest.mark.parametrize("dtype", [np.uint16, np.float32, np.float64])
def test_other_dtypes_give_the_rows_of_the_uint8_image(dtype, sample, scenes):
    rgb = read_pnm(scenes["colour_01.ppm"])
    for image in (sample, rgb, rgb[::2, ::-1]):
        want = ep.find_ellipses(image)
        assert len(want) > 0
        assert ep.find_ellipses(as_dtype(image, dtype)).tobytes() == want.tobytes()


def test_bgr_arrays_give_the_rows_of_rgb(scenes):
    rgb = read_pnm(scenes["colour_02.ppm"])
    want = ep.find_ellipses(rgb)
    assert len(want) > 0
    bgr = np.ascontiguousarray(rgb[..., ::-1])
    assert ep.find_ellipses(bgr, channels="bgr").tobytes() == want.tobytes()
    assert ep.find_ellipses(as_dtype(bgr, np.float32), channels="bgr").tobytes() == want.tobytes()
    # The order matters: read as R G B, the same bytes are another grey.
    assert ep.find_ellipses(bgr).tobytes() != want.tobytes()
    with pytest.raises(ValueError, match="channels"):
        ep.find_ellipses(rgb, channels="rbg")


def scaled(values, dtype):
    """The 8-bit values the module gives for values of dtype, through a
    1 x n image read back with draw_ellipses (no ellipse drawn)."""
    image = np.array([values], dtype)
    return ep.draw_ellipses(image, [])[0, :, 0]


def test_sixteen_bits_scale_as_the_decoders_do():
    # v * 255 / 65535 = v / 257, rounded: 128 gives 0.498, 129 0.502, 0xff7e
    # 254.498 and 0xff7f 254.502.
    values = [0, 128, 129, 0x7F7F, 0x807F, 0xFF7E, 0xFF7F, 0xFFFF]
    assert scaled(values, np.uint16).tolist() == [0, 0, 1, 127, 128, 254, 255, 255]


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_floats_round_as_scikit_image_does(dtype):
    # v * 255 in the array's precision, to the nearest whole number, halves
    # to even: 0.5 / 255 * 255 is 0.49999997 in float32 but 0.5 in float64
    # (which rounds to 0), 127.5 / 255 gives 127.5 (128, the even one).
    values = np.array([0.0, 0.5 / 255, 1.5 / 255, 2.5 / 255, 127.5 / 255, 0.25, 1.0], dtype)
    want = np.rint(values * dtype(255)).astype(np.uint8)
    assert scaled(values, dtype).tolist() == want.tolist()
    assert want.tolist()[4] == 128
    random = np.random.default_rng(5).random(2000).astype(dtype)
    assert scaled(random, dtype).tolist() == np.rint(random * dtype(255)).astype(np.uint8).tolist()
    try:
        from skimage.util import img_as_ubyte
    except ImportError:
        return
    assert scaled(random, dtype).tolist() == img_as_ubyte(random).tolist()
    assert scaled(values, dtype).tolist() == img_as_ubyte(values).tolist()


@pytest.mark.parametrize("value", [np.nan, -0.001, 1.0001, np.inf])
@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_floats_outside_zero_to_one_are_refused(value, dtype):
    image = np.full((20, 20), 0.5, dtype)
    image[7, 11] = value
    for function in (ep.find_ellipses, lambda a: ep.draw_ellipses(a, [])):
        with pytest.raises(ValueError, match=r"outside \[0, 1\]"):
            function(image)
