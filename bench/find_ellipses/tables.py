"""Ellipse tables as the harness reads and writes them.

A table is TSV: one header line, then one row per ellipse; columns are found
by name, so their order and any extra columns do not matter. The columns
read are cx, cy (centre in pixels, the centre of the first column at x = 0,
x to the right, y downwards), a, b (semi-axes, a >= b), angle_deg (major
axis, from the x axis towards y, in (-90, 90]), and where present area
(pi a b) and inside (truth files: 1 when the ellipse lies wholly in the
frame). A JSON array of objects with the same keys is read too.

Standard library only: the harness runs with Debian's /usr/bin/python3.
"""

import json
import math

COLUMNS = ("cx", "cy", "a", "b", "angle_deg")


class TableError(ValueError):
    """A table that cannot be read at all (no header, a missing column)."""


def normal_angle(deg):
    """The angle in degrees brought into (-90, 90]."""
    deg = math.fmod(deg, 180.0)
    if deg <= -90.0:
        deg += 180.0
    elif deg > 90.0:
        deg -= 180.0
    return deg


def _records(text):
    """The rows of a TSV or JSON table as dicts, and the column names. In
    TSV, blank lines and lines starting with '#' are skipped."""
    stripped = text.lstrip()
    if stripped.startswith("["):
        rows = json.loads(stripped)
        if not isinstance(rows, list) or not all(isinstance(r, dict) for r in rows):
            raise TableError("JSON table is not an array of objects")
        return rows, (list(rows[0].keys()) if rows else list(COLUMNS))
    lines = [line.rstrip("\r") for line in text.split("\n")]
    lines = [line for line in lines if line.strip() != "" and not line.startswith("#")]
    if not lines:
        raise TableError("empty table: no header line")
    header = lines[0].split("\t")
    rows = []
    for number, line in enumerate(lines[1:], start=2):
        fields = line.split("\t")
        if len(fields) != len(header):
            raise TableError(f"row {number - 1} has {len(fields)} fields, the header {len(header)}")
        rows.append(dict(zip(header, fields)))
    return rows, header


def read_table(text):
    """Parses a table. Returns (ellipses, problems): ellipses are dicts with
    float cx, cy, a, b, angle_deg, area (pi a b when the table has none) and
    bool inside (True when the table has no such column); problems lists one
    line per row that breaks the conventions (such a row is still returned
    when its numbers parse). Raises TableError when the header lacks a column."""
    rows, header = _records(text)
    missing = [c for c in COLUMNS if c not in header]
    if missing:
        raise TableError("table lacks the column(s) " + ", ".join(missing))
    ellipses, problems = [], []
    for i, row in enumerate(rows, start=1):
        try:
            e = {c: float(row[c]) for c in COLUMNS}
            area = float(row["area"]) if "area" in row else math.pi * e["a"] * e["b"]
        except (KeyError, TypeError, ValueError):
            problems.append(f"row {i}: a value is missing or not a number")
            continue
        e["area"] = area
        e["inside"] = str(row.get("inside", "1")) not in ("0", "False", "false")
        values = [e[c] for c in COLUMNS] + [area]
        if not all(math.isfinite(v) for v in values):
            problems.append(f"row {i}: a value is not finite")
            continue
        if not (e["a"] >= e["b"] > 0.0):
            problems.append(f"row {i}: semi-axes a = {e['a']:g}, b = {e['b']:g} not a >= b > 0")
        if not (-90.0 < e["angle_deg"] <= 90.0):
            problems.append(f"row {i}: angle_deg {e['angle_deg']:g} outside (-90, 90]")
        if "area" in row and abs(area - math.pi * e["a"] * e["b"]) > 1e-3 * max(area, 1.0):
            problems.append(f"row {i}: area {area:g} is not pi a b = {math.pi * e['a'] * e['b']:g}")
        if "score" in row:
            try:
                score = float(row["score"])
            except (TypeError, ValueError):
                score = float("nan")
            if not (0.0 <= score <= 1.0):
                problems.append(f"row {i}: score {row['score']} outside 0 to 1")
        ellipses.append(e)
    return ellipses, problems


def read_table_file(path):
    with open(path, encoding="utf-8") as f:
        return read_table(f.read())


def table_text(ellipses):
    """A TSV table of ellipses (dicts with cx, cy, a, b, angle_deg) with the
    area column, six decimals."""
    out = ["cx\tcy\ta\tb\tangle_deg\tarea"]
    for e in ellipses:
        out.append("\t".join(f"{v:.6f}" for v in (e["cx"], e["cy"], e["a"], e["b"], e["angle_deg"],
                                                   math.pi * e["a"] * e["b"])))
    return "\n".join(out) + "\n"
