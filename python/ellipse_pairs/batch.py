"""find_ellipses over many image files on a Dask cluster.

    python3 -m ellipse_pairs.batch [--scheduler ADDRESS] [--workers N] [options] IMAGE...

prints one table of the ellipses of every image on standard output, in the
format of ``find_ellipses IMAGE...``: a header line, then tab-separated rows
whose first column, ``image``, is each image's name as given, images in the
order given, each one's rows strongest first, with the program's decimals.

Without ``--scheduler`` it starts a local ``dask.distributed`` cluster of N
worker processes (default: one per processor) on 127.0.0.1, and stops it at
the end. With ``--scheduler ADDRESS`` (``tcp://host:8786``) it uses a
running cluster: ``dask scheduler`` on one machine and ``dask worker
ADDRESS`` on each machine that works, each with this package importable.

Each task reads its image on the worker, by path, through the package's own
decoders: only the path goes to the worker and only the rows come back. The
paths are made absolute first, so the images must be at the same path on
every worker (one machine, or a shared folder). An image that fails is named
on standard error with the reason, and the rest go on; the exit status is 0
when every image gave its rows, 1 when any failed, 2 for a bad command line.

The options of find_ellipses that shape the table are taken too (--sigma,
--low, --high, --min-size, --max-size, -n/--max-results, --min-score,
--max-ratio), with its defaults.

>>> table_lines("a.png", [(10.0, 20.5, 8.0, 5.0, -0.0001, 125.66, 0.9, 40, 7)])
['a.png\\t10.0000\\t20.5000\\t8.0000\\t5.0000\\t0.000\\t125.66\\t0.900\\t40\\t7']
"""

import argparse
import os
import sys

COLUMNS = ("cx", "cy", "a", "b", "angle_deg", "area", "score", "edge_votes", "center_votes")
# The decimals the program prints in each column; None for whole numbers.
DECIMALS = (4, 4, 4, 4, 3, 2, 3, None, None)
HEADER = "image\t" + "\t".join(COLUMNS)
NAME = "ellipse_pairs.batch"


def number(value, decimals):
    """A value as the program prints it: fixed decimals, and -0 as 0.

    >>> number(-0.00004, 4), number(2.5, 2), number(-1.25, 1)
    ('0.0000', '2.50', '-1.2')
    """
    text = f"{value:.{decimals}f}"
    return text[1:] if text.startswith("-") and set(text) <= set("-0.") else text


def printable(name):
    r"""A name as the program's table shows it: tabs, line breaks and other
    control characters written as escapes, so that a row stays one line.

    >>> printable("two\tparts\n")
    'two\\tparts\\n'
    """
    out = []
    for ch in name:
        code = ord(ch)
        if ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\r":
            out.append("\\r")
        elif code < 0x20 or code == 0x7F:
            out.append(f"\\x{code:02x}")
        else:
            out.append(ch)
    return "".join(out)


def table_lines(image, rows):
    """The table's lines for one image's rows (tuples in column order)."""
    lines = []
    for row in rows:
        cells = [printable(image)]
        for value, decimals in zip(row, DECIMALS):
            cells.append(str(int(value)) if decimals is None else number(float(value), decimals))
        lines.append("\t".join(cells))
    return lines


def find_in_file(path, options):
    """One task, run on a worker: the rows of the image at path, as plain
    tuples in column order (small to send back)."""
    import ellipse_pairs

    found = ellipse_pairs.find_ellipses(ellipse_pairs.read_image(path), **options)
    return [tuple(row[name].item() for name in COLUMNS) for row in found]


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog=f"python3 -m {NAME}",
        description="find_ellipses over many image files on a Dask cluster; the combined table "
                    "on standard output.")
    parser.add_argument("images", nargs="+", metavar="IMAGE", help="the image files")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a running Dask scheduler (tcp://host:8786); without it a local "
                             "cluster is started")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1, metavar="N",
                        help="worker processes of the local cluster (default: one per processor)")
    parser.add_argument("-s", "--sigma", type=float, default=1.0)
    parser.add_argument("--low", type=float, default=0.0)
    parser.add_argument("--high", type=float, default=0.0)
    parser.add_argument("--min-size", type=float, default=8.0)
    parser.add_argument("--max-size", type=float, default=0.0)
    parser.add_argument("-n", "--max-results", type=int, default=0)
    parser.add_argument("--min-score", type=float, default=0.3)
    parser.add_argument("--max-ratio", type=float, default=12.0)
    parser.add_argument("--max-guesses", type=int, default=0)
    args = parser.parse_args(argv)
    if args.workers < 1:
        parser.error(f"--workers must be at least 1, not {args.workers}")
    options = {name: getattr(args, name) for name in
               ("sigma", "low", "high", "min_size", "max_size", "max_results", "min_score",
                "max_ratio", "max_guesses")}
    # The workers run images side by side, one a processor: each image's
    # own work stays on one thread.
    options["threads"] = 1
    return args, options


def run(client, images, options, out=sys.stdout, err=sys.stderr):
    """Submits one task per image and prints the table as the results come,
    in the order of the images. Returns the number of images that failed."""
    futures = [client.submit(find_in_file, os.path.abspath(image), options, pure=False)
               for image in images]
    failed = 0
    started = False
    for image, future in zip(images, futures):
        try:
            rows = future.result()
        except Exception as e:  # the task's own error, raised again here
            failed += 1
            # The decoders' messages begin with the path they were given.
            message = str(e)
            given = os.path.abspath(image) + ": "
            if message.startswith(given):
                message = message[len(given):]
            print(f"{NAME}: {printable(image)}: {printable(message)}", file=err, flush=True)
            continue
        if not started:
            print(HEADER, file=out)
            started = True
        for line in table_lines(image, rows):
            print(line, file=out)
        out.flush()
    return failed


def main(argv=None):
    args, options = parse_arguments(argv)
    import numpy as np

    import ellipse_pairs
    # The settings are checked here, once, before any task is sent.
    try:
        ellipse_pairs.find_ellipses(np.zeros((1, 1), np.uint8), **options)
    except ValueError as e:
        print(f"{NAME}: {e}", file=sys.stderr)
        return 2

    import logging

    from dask.distributed import Client, LocalCluster
    try:
        if args.scheduler:
            with Client(args.scheduler, timeout="30s") as client:
                failed = run(client, args.images, options)
        else:
            with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                              host="127.0.0.1", scheduler_port=0, dashboard_address=None,
                              silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
                failed = run(client, args.images, options)
    except (OSError, TimeoutError) as e:
        print(f"{NAME}: the cluster: {e}", file=sys.stderr)
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
