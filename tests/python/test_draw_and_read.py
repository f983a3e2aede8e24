"""draw_ellipses, the program's overlay on arrays, and read_image, the
program's decoders on files."""

import numpy as np
import pytest

import ellipse_pairs as ep
from conftest import program, read_pnm, run, tiff_bytes, write_pnm


def command_overlay(path, tmp_path):
    """The table and the overlay the program writes for the image at path."""
    overlay = tmp_path / "overlay.ppm"
    run(program("find_ellipses"), "-q", "-o", overlay, path)
    return read_pnm(overlay)


@pytest.mark.parametrize("name", ["sample", "colour_03.ppm", "outline_09.pgm"])
def test_draw_ellipses_gives_the_programs_overlay(name, sample, scenes, tmp_path):
    image = sample if name == "sample" else read_pnm(scenes[name])
    path = write_pnm(tmp_path / ("in.ppm" if image.ndim == 3 else "in.pgm"), image)
    rows = ep.find_ellipses(image)
    assert len(rows) > 0
    drawn = ep.draw_ellipses(image, rows)
    assert drawn.dtype == np.uint8 and drawn.shape == image.shape[:2] + (3,)
    assert np.array_equal(drawn, command_overlay(path, tmp_path))
    # The same from the image in other forms, and from rows as mappings.
    as_dicts = [{k: float(r[k]) for k in ("cx", "cy", "a", "b", "angle_deg")} for r in rows]
    assert np.array_equal(ep.draw_ellipses(image / 255.0, as_dicts), drawn)
    if image.ndim == 3:
        assert np.array_equal(ep.draw_ellipses(image[..., ::-1], rows, channels="bgr"), drawn)


def test_a_colour_overlay_keeps_the_images_colours(scenes):
    rgb = read_pnm(scenes["colour_05.ppm"])
    drawn = ep.draw_ellipses(rgb, ep.find_ellipses(rgb))
    kept = np.all(drawn == rgb, axis=-1)
    # Most of the picture is untouched, in colour (its channels differ).
    assert kept.mean() > 0.85
    assert np.any(rgb[kept][:, 0] != rgb[kept][:, 1])
    assert ep.draw_ellipses(rgb, []).tolist() == rgb.tolist()


@pytest.mark.parametrize("rows, error", [
    ([{"cx": 1.0, "cy": 2.0}], ValueError),
    ([{"cx": 1.0, "cy": 2.0, "a": 3.0, "b": 2.0, "angle_deg": float("nan")}], ValueError),
    (3, TypeError),
])
def test_draw_ellipses_refuses_rows_it_cannot_draw(rows, error):
    with pytest.raises(error):
        ep.draw_ellipses(np.zeros((10, 10), np.uint8), rows)


def test_read_image_reads_as_the_program_does(sample, scenes, tmp_path):
    grey = write_pnm(tmp_path / "grey.pgm", sample)
    assert np.array_equal(ep.read_image(grey), sample)
    assert np.array_equal(ep.read_image(str(grey), colour=True), np.stack([sample] * 3, -1))
    rgb = read_pnm(scenes["colour_00.ppm"])
    colour = write_pnm(tmp_path / "colour.ppm", rgb)
    assert np.array_equal(ep.read_image(colour, colour=True), rgb)
    weighted = rgb.astype(np.int64) @ np.array([299, 587, 114])
    assert np.array_equal(ep.read_image(colour), ((weighted + 500) // 1000).astype(np.uint8))
    # A 16-bit TIFF: each sample scaled as the decoders scale them.
    deep = tmp_path / "deep.tif"
    deep.write_bytes(tiff_bytes([np.array([[0, 128, 129, 0xFFFF]], np.uint16)], bits=16))
    assert ep.read_image(deep).tolist() == [[0, 0, 1, 255]]


def test_read_image_takes_the_first_page_with_a_warning(sample, tmp_path):
    pages = tmp_path / "pages.tif"
    pages.write_bytes(tiff_bytes([sample, 255 - sample, sample // 2]))
    with pytest.warns(UserWarning, match="a TIFF of 3 pages; the first is read"):
        first = ep.read_image(pages)
    assert np.array_equal(first, sample)


def test_read_image_refuses_with_oserror_naming_the_file(tmp_path):
    with pytest.raises(OSError, match="missing.png: No such file"):
        ep.read_image(tmp_path / "missing.png")
    junk = tmp_path / "junk.tif"
    junk.write_bytes(b"II*\0" + bytes(20))
    with pytest.raises(OSError, match="junk.tif: "):
        ep.read_image(junk)
