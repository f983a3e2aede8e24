"""Tests of the photograph benchmark's scoring (run: /usr/bin/python3 -m pytest bench/photos)."""

import math
import os
import sys

import cv2
import numpy as np
import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402
import scoring  # noqa: E402


def polygon(e, n=4096):
    cx, cy, a, b, ang = e
    t = np.linspace(0, 2 * np.pi, n, endpoint=False)
    c, s = math.cos(math.radians(ang)), math.sin(math.radians(ang))
    x, y = a * np.cos(t), b * np.sin(t)
    return np.stack([cx + c * x - s * y, cy + s * x + c * y], axis=1)


def reference_iou(e1, e2):
    """Independent: convex polygon intersection of fine polygons, brought to
    a scale where float32 clipping is exact enough (IoU does not change)."""
    e1_c, k = e1, 100.0 / e1[2]
    e1 = (0.0, 0.0, e1[2] * k, e1[3] * k, e1[4])
    e2 = ((e2[0] - e1_c[0]) * k, (e2[1] - e1_c[1]) * k, e2[2] * k, e2[3] * k, e2[4])
    p1 = polygon(e1).astype(np.float64)
    p2 = polygon(e2).astype(np.float64)
    area, _ = cv2.intersectConvexConvex(p1.astype(np.float32), p2.astype(np.float32))
    a1, a2 = cv2.contourArea(p1.astype(np.float32)), cv2.contourArea(p2.astype(np.float32))
    return area / (a1 + a2 - area)


@pytest.mark.parametrize("e1, e2", [
    ((0, 0, 10, 10, 0), (0, 0, 10, 10, 0)),            # identical
    ((0, 0, 10, 5, 30), (0, 0, 5, 10, -60)),           # same ellipse, axes swapped
    ((0, 0, 0.8, 0.5, 10), (0.1, -0.05, 0.7, 0.5, 0)),  # tiny, under a pixel
    ((5000, 3000, 2000, 1500, 15), (5060, 2980, 1900, 1550, 20)),  # huge
    ((0, 0, 60, 5, 45), (1, 1, 60, 5, 48)),            # thin, rotated
    ((0, 0, 10, 10, 0), (5, 0, 10, 10, 0)),            # half offset
    ((0, 0, 10, 10, 0), (0, 0, 5, 5, 0)),              # contained
    ((0, 0, 10, 10, 0), (25, 0, 10, 10, 0)),           # disjoint
])
def test_iou_agrees_with_polygon_clipping(e1, e2):
    assert scoring.iou(e1, e2) == pytest.approx(reference_iou(e1, e2), abs=0.01)


def E(cx, cy, a, b=None, ang=0.0, required=True, score=1.0):
    return {"cx": cx, "cy": cy, "a": a, "b": a if b is None else b, "angle_deg": ang,
            "required": required, "score": score, "label": ""}


def test_matching_is_one_to_one_and_maximal():
    # row 0 overlaps both truths, row 1 only truth 0: greedy by IoU would give
    # row 0 to truth 0 and leave row 1 false; the largest matching takes both.
    truth = [E(0, 0, 10), E(1.6, 0, 10)]
    rows = [E(0.5, 0, 10), E(-0.6, 0, 10)]
    s = scoring.score_image(rows, truth)
    assert s["true"] == 2 and s["false"] == 0 and s["missed"] == []
    # a duplicate row on one truth is false
    s = scoring.score_image([E(0, 0, 10), E(0.2, 0, 10)], [E(0, 0, 10)])
    assert (s["true"], s["false"]) == (1, 1)


def test_optional_rows_are_neutral_and_other_rows_false():
    truth = [E(0, 0, 10), E(100, 0, 10, required=False)]
    rows = [E(100, 0, 10.5), E(0, 0, 14), E(300, 300, 5)]   # optional hit, too big (IoU 0.51), nowhere
    s = scoring.score_image(rows, truth)
    assert s["status"] == ["neutral", "false", "false"]
    assert s["missed"] == [0] and s["required"] == 1


def test_average_precision_of_a_known_ranking():
    truth = [E(0, 0, 10), E(100, 0, 10)]
    rows = [E(0, 0, 10, score=0.9), E(50, 50, 10, score=0.8), E(100, 0, 10, score=0.7)]
    # ranking: true, false, true -> precision 1 up to recall 0.5, 2/3 up to 1
    assert scoring.average_precision([(rows, truth)]) == pytest.approx(0.5 + 0.5 * 2 / 3)
    assert scoring.average_precision([([], truth)]) == 0.0


@pytest.mark.parametrize("k", [2, 4, 8])
def test_scaled_truth_follows_the_pixel_centres_of_a_bicubic_enlargement(k):
    img = np.zeros((40, 50), np.uint8)
    cv2.circle(img, (int(20.3 * 16), int(17.6 * 16)), 6 * 16, 255, -1, cv2.LINE_AA, 4)
    big = cv2.resize(img, None, fx=k, fy=k, interpolation=cv2.INTER_CUBIC).astype(float)
    ys, xs = np.mgrid[0:big.shape[0], 0:big.shape[1]]
    m0 = cv2.moments(img.astype(float))
    mk = (float((xs * big).sum() / big.sum()), float((ys * big).sum() / big.sum()))
    (t,) = bench.scale_truth([E(m0["m10"] / m0["m00"], m0["m01"] / m0["m00"], 6)], k)
    assert (t["cx"], t["cy"]) == pytest.approx(mk, abs=0.02 * k)
    assert t["a"] == 6 * k
