#!/usr/bin/python3
"""A stand-in for find_ellipses that only tests the harness: it detects
nothing, but prints the truth table found beside the image
(<stem>.truth.tsv) in the program's output format, so that a harness fed
with it must report every ellipse found with zero centre error.

  truth_echo.py [-q] [--json] IMAGE
"""

import json
import math
import os
import sys

args = [a for a in sys.argv[1:] if a not in ("-q", "--json")]
if len(args) != 1:
    print("truth_echo.py: usage: truth_echo.py [-q] [--json] IMAGE", file=sys.stderr)
    sys.exit(2)
truth = os.path.splitext(args[0])[0] + ".truth.tsv"
try:
    with open(truth, encoding="utf-8") as f:
        lines = [line for line in f.read().split("\n") if line and not line.startswith("#")]
except OSError as e:
    print(f"truth_echo.py: can't read {truth}: {e.strerror}", file=sys.stderr)
    sys.exit(1)
header = lines[0].split("\t")
rows = []
for line in lines[1:]:
    r = dict(zip(header, line.split("\t")))
    a, b = float(r["a"]), float(r["b"])
    rows.append({"cx": float(r["cx"]), "cy": float(r["cy"]), "a": a, "b": b,
                 "angle_deg": float(r["angle_deg"]), "area": math.pi * a * b, "score": 1.0})
if "--json" in sys.argv[1:]:
    print(json.dumps(rows))
else:
    print("cx\tcy\ta\tb\tangle_deg\tarea\tscore")
    for r in rows:
        print("\t".join(f"{r[k]:.6f}" for k in ("cx", "cy", "a", "b", "angle_deg", "area", "score")))
