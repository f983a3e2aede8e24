#!/usr/bin/python3
"""Writes a view of a photograph (or of a box of it) enlarged or reduced, with a
labelled coordinate grid in image pixels, to read positions off by eye while
annotating; with --truth also the current truth ellipses, numbered.

  view_grid.py STEM OUT.png [--box X0 Y0 X1 Y1] [--width W] [--step N] [--truth]
"""

import argparse
import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import photo_common as pc  # noqa: E402


def main():
    p = argparse.ArgumentParser()
    p.add_argument("stem")
    p.add_argument("out")
    p.add_argument("--box", type=float, nargs=4)
    p.add_argument("--width", type=int, default=1100)
    p.add_argument("--step", type=float)
    p.add_argument("--truth", action="store_true")
    args = p.parse_args()
    img = cv2.imread(pc.image_path(args.stem), cv2.IMREAD_COLOR)
    h, w = img.shape[:2]
    x0, y0, x1, y1 = args.box if args.box else (0, 0, w, h)
    x0, y0 = max(0, int(x0)), max(0, int(y0))
    x1, y1 = min(w, int(x1)), min(h, int(y1))
    crop = img[y0:y1, x0:x1]
    s = args.width / (x1 - x0)
    view = cv2.resize(crop, None, fx=s, fy=s,
                      interpolation=cv2.INTER_AREA if s < 1 else cv2.INTER_CUBIC)
    step = args.step or max(1, float(np.round((x1 - x0) / 12, -1 if x1 - x0 > 60 else 0)))
    font = cv2.FONT_HERSHEY_SIMPLEX
    gx = np.arange(np.ceil(x0 / step) * step, x1, step)
    gy = np.arange(np.ceil(y0 / step) * step, y1, step)
    for x in gx:
        u = int(round((x - x0 + 0.5) * s - 0.5))
        cv2.line(view, (u, 0), (u, view.shape[0] - 1), (255, 0, 255), 1)
        cv2.putText(view, f"{x:g}", (u + 2, 12), font, 0.4, (255, 0, 255), 1, cv2.LINE_AA)
    for y in gy:
        v = int(round((y - y0 + 0.5) * s - 0.5))
        cv2.line(view, (0, v), (view.shape[1] - 1, v), (255, 0, 255), 1)
        cv2.putText(view, f"{y:g}", (2, v - 2), font, 0.4, (255, 0, 255), 1, cv2.LINE_AA)
    if args.truth:
        path = os.path.join(pc.TRUTH, args.stem + ".tsv")
        for i, e in enumerate(pc.read_truth(path) if os.path.exists(path) else []):
            e = dict(e, cx=e["cx"] - x0, cy=e["cy"] - y0)
            pc.draw_ellipse(view, e, (0, 255, 0) if e["required"] else (0, 255, 255), 1, s)
            cv2.putText(view, str(i + 1), (int((e["cx"] + 0.5) * s), int((e["cy"] + 0.5) * s)),
                        font, 0.45, (0, 0, 255), 1, cv2.LINE_AA)
    cv2.imwrite(args.out, view)


if __name__ == "__main__":
    main()
