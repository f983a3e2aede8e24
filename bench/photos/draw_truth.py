#!/usr/bin/python3
"""Draws every photograph with its truth ellipses, required in green and
optional in yellow, numbered in the order of its table, to check the
annotations by eye. Large photographs are drawn reduced to at most 1600 px
wide, small ones enlarged to at least 800 px.

  draw_truth.py OUTDIR [STEM...]
"""

import os
import sys

import cv2

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import photo_common as pc  # noqa: E402


def draw(stem, outdir):
    img = cv2.imread(pc.image_path(stem), cv2.IMREAD_COLOR)
    h, w = img.shape[:2]
    s = 1600.0 / w if w > 1600 else (800.0 / w if w < 800 else 1.0)
    view = cv2.resize(img, None, fx=s, fy=s,
                      interpolation=cv2.INTER_AREA if s < 1 else cv2.INTER_CUBIC)
    path = os.path.join(pc.TRUTH, stem + ".tsv")
    truth = pc.read_truth(path) if os.path.exists(path) else []
    for i, e in enumerate(truth):
        colour = (0, 255, 0) if e["required"] else (0, 255, 255)
        pc.draw_ellipse(view, e, colour, 2 if s >= 1 else 1, s)
        cv2.putText(view, str(i + 1), (int((e["cx"] + 0.5) * s) - 5, int((e["cy"] + 0.5) * s) + 5),
                    cv2.FONT_HERSHEY_SIMPLEX, 0.45, (0, 0, 255), 1, cv2.LINE_AA)
    cv2.imwrite(os.path.join(outdir, stem + ".png"), view)
    return len(truth)


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().split("\n\n")[-1], file=sys.stderr)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for stem in argv[2:] or pc.stems():
        draw(stem, argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
