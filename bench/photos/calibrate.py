#!/usr/bin/python3
"""Calibrates the confidence of find_ellipses' rows (lib/finder/confidence.h):
runs tools/find_evidence on the annotated photographs of this folder and on
generated scenes with exact truth, labels every row true (region IoU >= 0.8
with a required ellipse, one to one), false, or neither (on an optional one),
and fits an L2-regularised logistic regression of the label on the features
that confidence.cpp computes. Prints the weights to paste into
confidence.cpp, and the precision and recall of the photographs at each
least score, each image's rows scored by a model fitted without its fold.

  calibrate.py BUILD [--seeds 1,2] [--folds 5] [--l2 0.1] [--generated-weight 1]

Needs NumPy; the scoring is bench/photos/scoring.py's."""

import argparse
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import photo_common  # noqa: E402
import scoring  # noqa: E402

FEATURES = ["support", "contrast", "longest_run", "rms", "clutter", "semi_minor", "ratio", "snr",
            "tip_support", "weaker_tip_support", "purity", "outline", "supported_length",
            "inside", "center_votes", "own_support", "small_6", "small_12", "surround",
            "inside_spread", "quieter_clutter"]


def features(r):
    """The model's inputs, as features_of in confidence.cpp computes them."""
    c = lambda v, lo, hi: min(max(v, lo), hi)  # noqa: E731
    return [1.0, r["support"], r["contrast"], r["longest_run"],
            min(r["rms"] / math.sqrt(0.15 ** 2 + (0.012 * r["semi_minor"]) ** 2), 10.0),
            min(r["clutter"], 3.0), math.log(c(r["semi_minor"], 1.0, 1000.0)),
            math.log(c(r["ratio"], 1.0, 50.0)), math.log(c(r["snr"], 0.1, 1000.0)),
            r["tip_support"], r["weaker_tip_support"], r["purity"], float(r["outline"]),
            math.log(c(r["supported_length"], 1.0, 1e5)), r["inside"],
            math.log1p(max(r["center_votes"], 0.0)), r["own_support"],
            small_below(r["semi_minor"], 6.0), small_below(r["semi_minor"], 12.0),
            min(r["surround"], 3.0), min(r["inside_spread"], 3.0), min(r["quieter_clutter"], 3.0)]


def small_below(b, size):
    """As small_below in confidence.cpp."""
    return max(0.0, math.log(size / max(b, 0.5)))


def evidence(build, images):
    """Rows with their evidence, per image path."""
    out = subprocess.run([os.path.join(build, "tools", "find_evidence"), *images],
                         capture_output=True, text=True, check=False)
    if out.returncode != 0:
        sys.stderr.write(out.stderr)
    rows = {p: [] for p in images}
    lines = out.stdout.splitlines()
    head = lines[0].split("\t")
    for line in lines[1:]:
        d = dict(zip(head, line.split("\t")))
        r = {k: float(v) for k, v in d.items() if k != "image"}
        rows[d["image"]].append(r)
    return rows


def generated_truth(path):
    """A scene's truth: every ellipse required unless the border cuts it."""
    out = []
    for t in photo_common.read_rows(path):
        out.append({"cx": float(t["cx"]), "cy": float(t["cy"]), "a": float(t["a"]),
                    "b": float(t["b"]), "angle_deg": float(t["angle_deg"]),
                    "required": t.get("inside", "1").strip() == "1", "label": ""})
    return out


def labelled(rows, truth):
    """(features, label) of the rows that are true or false."""
    if not rows:
        return [], []
    shaped = [{k: r[k] for k in ("cx", "cy", "a", "b", "angle_deg")} for r in rows]
    status = scoring.score_image(shaped, truth)["status"]
    x, y = [], []
    for r, s in zip(rows, status):
        if s != "neutral":
            x.append(features(r))
            y.append(1.0 if s == "true" else 0.0)
    return x, y


def fit(x, y, l2, weights):
    """Weighted logistic regression by Newton's method; the intercept
    unpenalised."""
    x, y, s = np.asarray(x), np.asarray(y), np.asarray(weights)
    w = np.zeros(x.shape[1])
    pen = np.full(x.shape[1], l2)
    pen[0] = 0.0
    for _ in range(50):
        p = 1.0 / (1.0 + np.exp(-x @ w))
        g = x.T @ (s * (p - y)) + pen * w
        h = (x * (s * p * (1 - p))[:, None]).T @ x + np.diag(pen) + 1e-9 * np.eye(x.shape[1])
        step = np.linalg.solve(h, g)
        w -= step
        if np.max(np.abs(step)) < 1e-8:
            break
    return w


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--seeds", default="1,2")
    ap.add_argument("--folds", type=int, default=5)
    ap.add_argument("--l2", type=float, default=0.1)
    ap.add_argument("--generated-weight", type=float, default=1.0,
                    help="weight of a generated scene's row against a photograph's")
    args = ap.parse_args()

    stems = photo_common.stems()
    paths = [photo_common.image_path(s) for s in stems]
    photo_rows = evidence(args.build, paths)
    photos = []  # (x, y, required, rows, truth)
    for s, p in zip(stems, paths):
        truth = photo_common.read_truth(os.path.join(HERE, "truth", s + ".tsv"))
        x, y = labelled(photo_rows[p], truth)
        photos.append((s, x, y, photo_rows[p], truth))

    gx, gy = [], []
    with tempfile.TemporaryDirectory() as work:
        for seed in args.seeds.split(","):
            folder = os.path.join(work, seed)
            subprocess.run([os.path.join(args.build, "tools", "make_scenes"), "all", folder, seed],
                           check=True, capture_output=True)
            images = []
            for root, _, files in os.walk(folder):
                images += [os.path.join(root, f) for f in files if not f.endswith(".tsv")]
            rows = evidence(args.build, sorted(images))
            for img, rs in rows.items():
                truth = generated_truth(os.path.splitext(img)[0] + ".truth.tsv")
                x, y = labelled(rs, truth)
                gx += x
                gy += y

    px = [v for p in photos for v in p[1]]
    py = [v for p in photos for v in p[2]]
    gw = args.generated_weight
    w = fit(px + gx, py + gy, args.l2, [1.0] * len(px) + [gw] * len(gx))
    names = ["1"] + FEATURES
    print("weights (confidence_weights):")
    print("    " + ", ".join(f"{v:.4f}" for v in w))
    for n, v in zip(names, w):
        print(f"  {n:20s} {v:+.4f}")

    # Held out: each fold of photographs scored by a model fitted without it.
    order = list(range(len(photos)))
    held = {}
    for k in range(args.folds):
        test = [i for i in order if i % args.folds == k]
        train = [i for i in order if i % args.folds != k]
        tx = [v for i in train for v in photos[i][1]] + gx
        ty = [v for i in train for v in photos[i][2]] + gy
        wk = fit(tx, ty, args.l2, [1.0] * (len(tx) - len(gx)) + [gw] * len(gx))
        for i in test:
            held[i] = wk
    required = sum(sum(1 for t in p[4] if t["required"]) for p in photos)
    print(f"\nphotographs: {len(photos)}, required {required}; held-out folds: {args.folds}")
    print("| least score | rows | true | false | P % | R % | F % |")
    print("|---|---|---|---|---|---|---|")
    for thr in [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9]:
        tt = ff = nn = 0
        for i, (s, _, _, rows, truth) in enumerate(photos):
            wk = held[i]
            kept = [r for r in rows if 1 / (1 + math.exp(-np.dot(wk, features(r)))) >= thr]
            res = scoring.score_image([{k: r[k] for k in ("cx", "cy", "a", "b", "angle_deg")}
                                       for r in kept], truth)
            tt += res["true"]
            ff += res["false"]
            nn += len(kept)
        p, r, f = scoring.prf(tt, ff, required)
        fmt = lambda v: "-" if v is None else f"{100 * v:.1f}"  # noqa: E731
        print(f"| {thr:.2f} | {nn} | {tt} | {ff} | {fmt(p)} | {fmt(r)} | {fmt(f)} |")


if __name__ == "__main__":
    main()
