#!/usr/bin/python3
"""Times find_ellipses against the EdgeDrawing yardstick per class of image,
its thread scaling and its peak memory per pixel, and prints three tables.

  speed.py --find PROGRAM --inputs DIR [--photos DIR] [--baseline PROGRAM]
           [--runs N] [--classes LIST] [--no-threads] [--no-memory]
           [--timer RUN_TIMED] [--timeout SECONDS]

DIR holds what scripts/bench_speed_find.sh generates:
  generated/           generated scenes, 128 to 2048 pixels a side
  crowded_1024.pgm     50 ellipses, 1024 x 1024
  ellipses_4096.pgm    ellipses, 4096 x 4096 (also in the thread and memory tables)
  texture_2048.pgm     an edge-dense texture, 2048 x 2048
  ellipses_8320x5536.pgm, ellipses_8192.pgm, texture_4096.pgm, texture_8192.pgm
                       for the thread and memory tables
The class photos is every image in --photos.

find_ellipses runs as a whole process (`PROGRAM -q IMAGE`, start-up and
decoding included), with --threads 1 when the program has that option, and
is timed from start to exit; the yardstick runs in this process with one
OpenCV thread, timed over read + detectEdges + detectEllipses (yardstick.py).
Each image's time is the median of its runs (--runs; default 1 per image for
photos and generated, 3 for the single large images), a class's time the sum
of those medians. Peak memory is the process's ru_maxrss as
bench/inputs/run_timed (--timer) reports it.
Exit status 1 when a find_ellipses run failed.
"""

import argparse
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import yardstick  # noqa: E402

IMAGE_EXTENSIONS = (".pgm", ".ppm", ".pam", ".png", ".jpg", ".jpeg", ".tif", ".tiff", ".webp")
CLASS_ORDER = ["photos", "generated", "crowded", "4096", "texture"]
# The classes of one large image each, and that image's file in DIR.
SINGLE = {"crowded": "crowded_1024.pgm", "4096": "ellipses_4096.pgm",
          "texture": "texture_2048.pgm"}
THREAD_IMAGES = ["ellipses_4096.pgm", "ellipses_8320x5536.pgm"]
THREAD_COUNTS = [1, 2, 4, 8]
MEMORY_IMAGES = ["ellipses_4096.pgm", "ellipses_8192.pgm", "texture_4096.pgm", "texture_8192.pgm"]
BYTES_PER_PIXEL_GOAL = 8.0


class RunError(RuntimeError):
    """A find_ellipses run that exited non-zero, was killed or timed out."""


def run_process(argv, timeout, stdout_path=None, timer=None):
    """Runs argv to its end with stdin from /dev/null, stdout to stdout_path
    (or nowhere). Returns (wall seconds, user seconds, peak RSS in kB).
    Raises RunError when it fails or outlives timeout.

    The peak RSS is only the program's own when timer (bench/inputs/run_timed)
    starts it: a child of this process starts from this process's memory, and
    Linux carries that high-water mark over the exec into ru_maxrss. With a
    timer the figures are the timer's, else this process's and wait4's."""
    with tempfile.TemporaryDirectory() as tmp:
        result = os.path.join(tmp, "time.txt")
        spawned = [timer, result] + argv if timer else argv
        out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
        err = open(os.path.join(tmp, "err.txt"), "w+b")
        start = time.perf_counter()
        try:
            # Its own session, so that a timeout ends the timer and the program.
            proc = subprocess.Popen(spawned, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    start_new_session=True)
        finally:
            if stdout_path:
                out.close()
        timer_thread = threading.Timer(timeout, os.killpg, (proc.pid, signal.SIGKILL))
        timer_thread.start()
        try:
            _, status, usage = os.wait4(proc.pid, 0)
        finally:
            timer_thread.cancel()
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
        err.seek(0)
        lines = err.read().decode("utf-8", "replace").strip().split("\n")
        err.close()
        if proc.returncode != 0:
            why = (f"no answer within {timeout:g} s" if wall >= timeout
                   else f"exit status {proc.returncode}: {lines[-1] if lines else ''}")
            raise RunError(f"{' '.join(argv)}: {why}")
        if not timer:
            return wall, usage.ru_utime, usage.ru_maxrss
        with open(result, encoding="utf-8") as f:
            return parse_timer_line(f.read())


def parse_timer_line(text):
    """run_timed's "wall user max_rss" as (float, float, int)."""
    fields = text.split()
    if len(fields) != 3:
        raise ValueError(f"run_timed wrote {text!r}, not 'wall user max_rss'")
    return float(fields[0]), float(fields[1]), int(fields[2])


def has_threads_option(program):
    """True when `program --help` lists --threads."""
    try:
        done = subprocess.run([program, "--help"], capture_output=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return False
    text = (done.stdout + done.stderr).decode("utf-8", "replace")
    return re.search(r"--threads\b", text) is not None


def pgm_pixels(path):
    """Width times height from a binary PGM/PPM header (comments allowed)."""
    with open(path, "rb") as f:
        head = f.read(1024)
    tokens = []
    for line in head.split(b"\n"):
        tokens += line.split(b"#", 1)[0].split()
        if len(tokens) >= 3:
            break
    if len(tokens) < 3 or tokens[0] not in (b"P5", b"P6"):
        raise ValueError(f"{path}: not a binary PGM or PPM")
    return int(tokens[1]) * int(tokens[2])


def images_in(folder):
    return [os.path.join(folder, f) for f in sorted(os.listdir(folder))
            if os.path.splitext(f)[1].lower() in IMAGE_EXTENSIONS]


def fmt(value, pattern):
    return "-" if value is None else format(value, pattern)


def table(header, rows):
    """Aligned text table: first column left, the others right."""
    cells = [header] + [[str(c) for c in r] for r in rows]
    widths = [max(len(r[i]) for r in cells) for i in range(len(header))]
    lines = []
    for r in cells:
        parts = [r[0].ljust(widths[0])] + [c.rjust(w) for c, w in zip(r[1:], widths[1:])]
        lines.append("  ".join(parts).rstrip())
    lines.insert(1, "  ".join("-" * w for w in widths))
    return lines


class finder:
    """One find_ellipses binary, run on one thread when it can be told to."""

    def __init__(self, program, timeout):
        self.program, self.timeout = program, timeout
        self.threads = has_threads_option(program)

    def argv(self, image, threads=1, quiet=True):
        a = [self.program]
        if self.threads and threads is not None:
            a += ["--threads", str(threads)]
        if quiet:
            a.append("-q")
        return a + [image]

    def seconds(self, image, runs, failures, threads=1):
        """Median wall time of runs, or None (the reason in failures);
        threads None runs the program at its default thread count."""
        try:
            return statistics.median(run_process(self.argv(image, threads), self.timeout)[0]
                                     for _ in range(runs))
        except RunError as e:
            failures.append(str(e))
            return None


def edge_drawing_seconds(image, runs):
    """Median of the yardstick's times, or None when OpenCV fails on image."""
    try:
        return statistics.median(yardstick.detect(image)[1] for _ in range(runs))
    except Exception as e:  # an OpenCV error on one image fails that image only
        print(f"{yardstick.NAME} on {image}: {e}", file=sys.stderr)
        return None


def class_images(name, inputs, photos):
    if name == "photos":
        return images_in(photos) if photos else []
    if name == "generated":
        return images_in(os.path.join(inputs, "generated"))
    return [os.path.join(inputs, SINGLE[name])]


def class_table(classes, inputs, photos, runs, find, base, with_yardstick, failures):
    """Rows per class: images, runs, the seconds of each detector and the
    ratios. Runs image by image, each detector in turn, so that a change of
    the machine's load falls on all of them alike. An image on which a
    detector fails is left out of every sum of its class, so that the
    ratios compare the same images."""
    rows = []
    for name in classes:
        images = class_images(name, inputs, photos)
        if not images:
            print(f"{name}: no images, left out", file=sys.stderr)
            continue
        r = runs if runs else (1 if name in ("photos", "generated") else 3)
        t_find = t_base = t_ed = t_all = 0.0
        failed = 0
        for image in images:
            times = [find.seconds(image, r, failures)]
            if find.threads:
                times.append(find.seconds(image, r, failures, threads=None))
            if base:
                times.append(base.seconds(image, r, failures))
            if with_yardstick:
                times.append(edge_drawing_seconds(image, r))
            if None in times:
                failed += 1
                continue
            t_find += times[0]
            if find.threads:
                t_all += times[1]
            if base:
                t_base += times[2 if find.threads else 1]
            if with_yardstick:
                t_ed += times[-1]
        count = f"{len(images)}" + (f" ({failed} failed)" if failed else "")
        row = [name, count, r, f"{t_find:.3f}"]
        if base:
            row += [f"{t_base:.3f}", fmt(t_find / t_base if t_base > 0 else None, ".2f")]
        if with_yardstick:
            row += [f"{t_ed:.3f}", fmt(t_find / t_ed if t_ed > 0 else None, ".2f")]
        else:
            row += ["-", "-"]
        if find.threads:
            row += [f"{t_all:.3f}", fmt(t_all / t_ed if with_yardstick and t_ed > 0 else None,
                                        ".2f")]
        rows.append(row)
        print(f"  {name} done", file=sys.stderr)
    header = ["class", "images", "runs", "find_ellipses s"]
    if base:
        header += ["baseline s", "find/baseline"]
    header += [f"{yardstick.NAME} s", f"find/{yardstick.NAME}"]
    if find.threads:
        header += ["find s, default threads", f"that/{yardstick.NAME}"]
    return table(header, rows)


def thread_table(find, inputs, runs, failures):
    rows = []
    for name in THREAD_IMAGES:
        image = os.path.join(inputs, name)
        with tempfile.TemporaryDirectory() as tmp:
            first_wall = None
            first_table = os.path.join(tmp, "1.tsv")
            for n in THREAD_COUNTS:
                out = os.path.join(tmp, f"{n}.tsv")
                walls = []
                same = first_wall is not None
                try:
                    for _ in range(runs):
                        walls.append(run_process(find.argv(image, threads=n), find.timeout,
                                                 out)[0])
                        if n != 1 and first_wall is not None:
                            with open(out, "rb") as a, open(first_table, "rb") as b:
                                same = same and a.read() == b.read()
                except RunError as e:
                    failures.append(str(e))
                    rows.append([name, n, "failed", "-", "-", "-"])
                    continue
                wall = statistics.median(walls)
                if n == 1:
                    first_wall = wall
                speedup = first_wall / wall if first_wall and wall > 0 else None
                rows.append([name, n, f"{wall:.3f}", fmt(speedup, ".2f"),
                             fmt(speedup / n if speedup else None, ".2f"),
                             "-" if n == 1 or first_wall is None else ("yes" if same else "NO")])
    return table(["image", "threads", "wall s", "speed-up", "speed-up/N",
                  "same table as 1"], rows)


def memory_table(find, inputs, timer, failures):
    """Peak RSS per pixel at one thread, and at the program's default
    thread count when it has --threads."""
    rows = []
    for name in MEMORY_IMAGES:
        image = os.path.join(inputs, name)
        pixels = pgm_pixels(image)
        row = [name, f"{pixels / 1e6:.1f}"]
        runs = [find.argv(image)] + ([find.argv(image, threads=None)] if find.threads else [])
        for i, argv in enumerate(runs):
            try:
                kb = run_process(argv, find.timeout, timer=timer)[2]
            except RunError as e:
                failures.append(str(e))
                row += ["failed", "-"] + (["-"] if i == 0 else [])
                continue
            bpp = kb * 1024.0 / pixels
            row += [f"{kb / 1024:.1f}", f"{bpp:.2f}"]
            if i == 0:
                row.append("yes" if bpp <= BYTES_PER_PIXEL_GOAL else "NO")
        rows.append(row)
    header = ["image", "Mpixels", "peak MB", "bytes/pixel", f"<= {BYTES_PER_PIXEL_GOAL:g}"]
    if find.threads:
        header += ["peak MB, default threads", "bytes/pixel"]
    return table(header, rows)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--find", required=True, help="the find_ellipses program")
    p.add_argument("--baseline", help="another find_ellipses, timed beside it")
    p.add_argument("--inputs", required=True, help="the generated inputs")
    p.add_argument("--photos", help="folder of photographs (the class photos)")
    p.add_argument("--runs", type=int, help="runs per image (default 1 for photos and "
                   "generated, 3 for the single large images)")
    p.add_argument("--classes", help="comma-separated classes (default: "
                   + ",".join(CLASS_ORDER) + ")")
    p.add_argument("--no-threads", action="store_true")
    p.add_argument("--no-memory", action="store_true")
    p.add_argument("--timer", help="bench/inputs/run_timed, which the memory table needs")
    p.add_argument("--timeout", type=float, default=600.0,
                   help="longest one find_ellipses run may take (default 600 s)")
    args = p.parse_args(argv[1:])
    classes = args.classes.split(",") if args.classes else CLASS_ORDER
    unknown = [c for c in classes if c and c not in CLASS_ORDER]
    if unknown or (args.runs is not None and args.runs < 1):
        p.error(f"unknown class {unknown[0]}" if unknown else "--runs must be at least 1")
    classes = [c for c in CLASS_ORDER if c in classes]

    find = finder(args.find, args.timeout)
    base = finder(args.baseline, args.timeout) if args.baseline else None
    why = yardstick.available()
    if why is None:
        import cv2
        cv2.setNumThreads(1)
        yardstick.warm_up()

    print(f"machine: {os.cpu_count()} processors; load average at start: "
          f"{' '.join(open('/proc/loadavg').read().split()[:3])}")
    print(f"find_ellipses: {args.find}" + (" (--threads 1)" if find.threads else ""))
    if base:
        print(f"baseline: {args.baseline}" + (" (--threads 1)" if base.threads else ""))
    print(f"{yardstick.NAME}: " + (why or "cv2.ximgproc in this process, one thread"))
    failures = []
    if classes:
        print()
        print("## Time per class (seconds: sum over the images of the median of the runs)")
        print("\n".join(class_table(classes, args.inputs, args.photos, args.runs, find, base,
                                    why is None, failures)))
    if not args.no_threads:
        print()
        if find.threads:
            print("## Thread scaling (find_ellipses --threads N, wall time, median of "
                  f"{args.runs or 3})")
            print("\n".join(thread_table(find, args.inputs, args.runs or 3, failures)))
        else:
            print("Thread scaling skipped: this build of find_ellipses has no --threads.")
    if not args.no_memory:
        print()
        if args.timer:
            print("## Peak resident memory per pixel" + (" (--threads 1)" if find.threads else ""))
            print("\n".join(memory_table(find, args.inputs, args.timer, failures)))
        else:
            print("Memory table skipped: it needs --timer (bench/inputs/run_timed).")
    if failures:
        print()
        print(f"{len(failures)} failed runs:")
        for f in failures[:20]:
            print(f"  {f}")
        if len(failures) > 20:
            print(f"  ... {len(failures) - 20} more")
    return 1 if failures else 0

if __name__ == "__main__":
    sys.exit(main(sys.argv))
