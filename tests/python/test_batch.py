"""python3 -m ellipse_pairs.batch: the combined table of many images, the
same as find_ellipses prints for them in one run, from a local cluster
and from a scheduler with two workers on 127.0.0.1; failures named, the
rest kept."""

import os
import pathlib
import signal
import subprocess
import sys
import time

import pytest

from conftest import program, run, tiff_bytes, write_pnm

pytest.importorskip("distributed", reason="python3-distributed is not installed "
                                          "(scripts/install_deps.sh installs it)")

# Every wait is bounded: a cluster that does not come up fails the test.
TIMEOUT = 120


def environment():
    """This environment, with the package under test first on the path of
    every process started (they run in other folders)."""
    import ellipse_pairs
    package_root = str(pathlib.Path(ellipse_pairs.__file__).resolve().parents[1])
    path = os.environ.get("PYTHONPATH")
    return dict(os.environ, PYTHONDONTWRITEBYTECODE="1",
                PYTHONPATH=package_root + (os.pathsep + path if path else ""))


@pytest.fixture(scope="module")
def images(tmp_path_factory, sample, odd_image):
    """Four readable images of three formats and two that fail, in a
    folder with a blank in its name."""
    folder = tmp_path_factory.mktemp("batch") / "my images"
    folder.mkdir()
    write_pnm(folder / "sample.pgm", sample)
    write_pnm(folder / "odd.pgm", odd_image)
    (folder / "pages.tif").write_bytes(tiff_bytes([odd_image, sample]))
    run(program("make_ellipses"), "image", 120, 90, folder / "small.pgm", 6)
    (folder / "broken.pgm").write_bytes(b"P5\n40 40\n255\nshort")
    names = ["sample.pgm", "broken.pgm", "pages.tif", "missing.png", "odd.pgm", "small.pgm"]
    return folder, names


def batch(args, cwd):
    """The module run as a user runs it, in cwd."""
    return subprocess.run([sys.executable, "-m", "ellipse_pairs.batch", *args], cwd=cwd,
                          env=environment(),
                          capture_output=True, text=True, timeout=TIMEOUT, check=False)


def expected(folder, names):
    """The table of one find_ellipses run over the images, and its
    standard error."""
    done = subprocess.run([str(program("find_ellipses")), "-q", *names], cwd=folder,
                          capture_output=True, text=True, timeout=TIMEOUT, check=False)
    assert done.returncode == 1, done.stderr
    return done.stdout


def check_result(done, folder, names):
    assert done.returncode == 1, done.stderr
    assert done.stdout == expected(folder, names)
    lines = done.stderr.splitlines()
    failures = [line for line in lines if line.startswith("ellipse_pairs.batch: ")]
    assert len(failures) == 2, done.stderr
    assert failures[0].startswith("ellipse_pairs.batch: broken.pgm: ")
    assert failures[1] == "ellipse_pairs.batch: missing.png: No such file or directory"


def test_a_local_cluster_gives_the_table_of_one_run(images):
    folder, names = images
    done = batch(["--workers", "2", *names], folder)
    check_result(done, folder, names)
    # Each image's rows under its own name, so every readable one is there.
    assert {line.split("\t")[0] for line in done.stdout.splitlines()[1:]} == {
        "sample.pgm", "pages.tif", "odd.pgm", "small.pgm"}


def test_options_reach_the_workers_and_bad_ones_are_refused(images):
    folder, names = images
    done = batch(["--workers", "1", "--min-size", "30", "-n", "1", "sample.pgm", "odd.pgm"], folder)
    assert done.returncode == 0, done.stderr
    command = run(program("find_ellipses"), "-q", "--min-size", "30", "-n", "1", "sample.pgm",
                  "odd.pgm", cwd=folder).decode()
    assert done.stdout == command
    refused = batch(["--min-score", "2", "sample.pgm"], folder)
    assert refused.returncode == 2
    assert refused.stderr.startswith("ellipse_pairs.batch: ")
    assert batch(["--workers", "0", "sample.pgm"], folder).returncode == 2


def start(args, **kwargs):
    """A process of the dask command line, in a session of its own so that
    it and its children can be stopped together."""
    return subprocess.Popen([sys.executable, "-m", *args], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True, env=environment(),
                            **kwargs)


def stop(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait(timeout=20)


def test_a_scheduler_and_two_workers_on_loopback_give_the_same_table(images, tmp_path):
    folder, names = images
    scheduler_file = tmp_path / "scheduler.json"
    processes = []
    try:
        processes.append(start(["distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                "--port", "0", "--no-dashboard", "--scheduler-file",
                                str(scheduler_file)]))
        deadline = time.monotonic() + TIMEOUT
        while not scheduler_file.exists():
            assert processes[0].poll() is None, "the scheduler ended"
            assert time.monotonic() < deadline, "the scheduler did not start"
            time.sleep(0.1)
        import json
        time.sleep(0.2)  # the file is written whole, then read
        address = json.loads(scheduler_file.read_text())["address"]
        assert address.startswith("tcp://127.0.0.1:")
        for _ in range(2):
            processes.append(start(["distributed.cli.dask_worker", address, "--nthreads", "1",
                                    "--nworkers", "1", "--host", "127.0.0.1",
                                    "--no-dashboard"], cwd=tmp_path))
        # Wait until both workers have joined.
        from distributed import Client
        with Client(address, timeout=TIMEOUT) as client:
            client.wait_for_workers(2, timeout=TIMEOUT)
        done = batch(["--scheduler", address, *names], folder)
        check_result(done, folder, names)
    finally:
        for process in reversed(processes):
            stop(process)
