"""The README's recipes from a find_ellipses row to OpenCV's RotatedRect
(cv2.ellipse, cv2.fitEllipse) and scikit-image's EllipseModel and
draw.ellipse_perimeter: what each draws from a found row lies on the drawn
ellipse's outline. Skipped where the yardstick is not installed."""

import math
import re

import numpy as np
import pytest

import ellipse_pairs as ep
from conftest import SOURCE

# (cx, cy, a, b, angle_deg) of the ellipses drawn: tilts of either sign,
# one upright.
SHAPES = [(80.3, 60.7, 40.0, 20.0, 30.0), (70.5, 66.2, 33.0, 24.0, -55.0),
          (90.0, 64.0, 28.0, 16.0, 90.0)]


def recipes():
    """The README's recipe block, run: its functions by name."""
    readme = (SOURCE / "README.md").read_text()
    section = readme[readme.index("\n### OpenCV and scikit-image\n"):]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    names = {}
    exec(code, names)
    return names


def distance_to(shape, x, y):
    """The distance of points (x, y) from the shape's outline, to a few
    hundredths of a pixel: to the nearest of 2000 points on it."""
    cx, cy, a, b, angle = shape
    t = math.radians(angle)
    s = np.linspace(0, 2 * math.pi, 2000, endpoint=False)
    ox = cx + a * np.cos(s) * math.cos(t) - b * np.sin(s) * math.sin(t)
    oy = cy + a * np.cos(s) * math.sin(t) + b * np.sin(s) * math.cos(t)
    x, y = np.asarray(x, float)[:, None], np.asarray(y, float)[:, None]
    return np.hypot(x - ox[None, :], y - oy[None, :]).min(axis=1)


def found_row(shape):
    """find_ellipses' row for an image of the shape, grey 210 on 50, each
    pixel the mean of 4 x 4 samples."""
    cx, cy, a, b, angle = shape
    t = math.radians(angle)
    y, x = np.mgrid[0:130 * 4, 0:170 * 4] / 4.0 - 0.375
    u = ((x - cx) * math.cos(t) + (y - cy) * math.sin(t)) / a
    v = (-(x - cx) * math.sin(t) + (y - cy) * math.cos(t)) / b
    cover = (u * u + v * v <= 1).reshape(130, 4, 170, 4).mean(axis=(1, 3))
    rows = ep.find_ellipses((50 + 160 * cover).round().astype(np.uint8))
    assert len(rows) == 1
    return rows[0]


@pytest.mark.parametrize("shape", SHAPES)
def test_opencv_rotated_rect_and_fit_ellipse(shape):
    cv2 = pytest.importorskip("cv2", reason="python3-opencv is not installed")
    r = recipes()
    row = found_row(shape)
    drawn = np.zeros((130, 170), np.uint8)
    cv2.ellipse(drawn, r["to_rotated_rect"](row), 255, 1)
    rows, cols = np.nonzero(drawn)
    assert len(rows) > 50
    assert distance_to(shape, cols, rows).max() < 1.5
    # fitEllipse on points of the row's outline gives the row back.
    t = np.linspace(0, 2 * math.pi, 100, endpoint=False)
    cx, cy, a, b, angle = (float(row[k]) for k in ("cx", "cy", "a", "b", "angle_deg"))
    th = math.radians(angle)
    points = np.stack([cx + a * np.cos(t) * math.cos(th) - b * np.sin(t) * math.sin(th),
                       cy + a * np.cos(t) * math.sin(th) + b * np.sin(t) * math.cos(th)], 1)
    back = r["from_rotated_rect"](cv2.fitEllipse(points.astype(np.float32)))
    assert np.allclose(back[:4], (cx, cy, a, b), atol=0.01)
    assert abs(back[4] - angle) < 0.05 or abs(abs(back[4] - angle) - 180) < 0.05
    assert -90 < back[4] <= 90


@pytest.mark.parametrize("shape", SHAPES)
def test_scikit_image_ellipse_model_and_perimeter(shape):
    measure = pytest.importorskip("skimage.measure", reason="python3-skimage is not installed")
    draw = pytest.importorskip("skimage.draw")
    r = recipes()
    row = found_row(shape)
    model = measure.EllipseModel()
    model.params = r["to_ellipse_model"](row)
    xy = model.predict_xy(np.linspace(0, 2 * math.pi, 200))
    assert distance_to(shape, xy[:, 0], xy[:, 1]).max() < 0.3
    rows, cols = r["skimage_perimeter"](row, (130, 170))
    assert len(rows) > 50
    # The centre and the radii rounded to whole pixels (up to half a pixel
    # each) and the drawing's own half pixel: within two pixels. A wrong
    # order of the radii or sign of the angle puts pixels 15 or more off.
    assert distance_to(shape, cols, rows).max() < 2.0
