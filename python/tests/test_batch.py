"""The batch command on dask.distributed: a local cluster of worker
processes on the loopback address, one of them killed in the middle of a
batch; every output must be present, equal to a serial run's, and nothing
half-written may be left."""

import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import kepxfm
from kepxfm import batch

distributed = pytest.importorskip("distributed")


def make_inputs(folder, count, size):
    folder.mkdir()
    random = np.random.default_rng(7)
    ramp = np.add.outer(np.arange(size[0]), np.arange(size[1])).astype(np.uint8)
    for i in range(count):
        pixels = np.stack([ramp, ramp.T[: size[0], : size[1]] if size[0] == size[1] else ramp, ramp], axis=2)
        pixels = pixels + random.integers(0, 8, pixels.shape, dtype=np.uint8) + np.uint8(i)
        kepxfm.save(pixels, folder / f"in-{i:02d}.bmp")
    return sorted(folder.iterdir())


def serial(sources, operation, extension):
    """What each output must hold: the operation run here, file by file."""
    parsed = batch.parse_operation(operation)
    return {os.path.basename(s)[:-4] + extension: batch.apply(parsed, kepxfm.load(s)).to_numpy() for s in sources}


@pytest.mark.parametrize("text,expected", [
    ("orient:mirror", ("orient", "mirror")),
    ("scale:640x480", ("scale", 640, 480, "smooth")),
    ("scale:50%:nearest", ("scale-percent", 50000, "nearest")),
    ("rotate:-12.5:bottom-left", ("rotate", -12.5, "bottom-left")),
    ("distort:10,0,0,99,199,99,189,0", ("distort", ((10, 0), (0, 99), (199, 99), (189, 0)))),
    ("convert", ("convert",)),
])
def test_operations_are_read(text, expected):
    assert batch.parse_operation(text) == expected


@pytest.mark.parametrize("text", ["scale:640", "scale:0%", "rotate:left", "rotate:5:middle", "orient:sideways",
                                  "distort:1,2,3", "blur:3", "scale:9x9:fast"])
def test_bad_operations_are_refused(text):
    with pytest.raises(kepxfm.BadParameter):
        batch.parse_operation(text)


def test_a_killed_worker_loses_no_output_and_leaves_nothing_half_written(tmp_path):
    # PNG outputs: their encoding takes long enough for a worker to be
    # killed while others are still to be written.
    sources = make_inputs(tmp_path / "in", 24, (600, 600))
    (tmp_path / "in" / "broken.bmp").write_bytes(b"BM" + b"\0" * 40)
    operation = "rotate:17.5:bottom-left"
    expected = serial(sources, operation, ".png")
    out = tmp_path / "out"

    # The batch reaches the cluster by its scheduler's address, as it would a
    # cluster on other machines.
    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        pids = client.run(os.getpid)
        results = []
        runner = threading.Thread(target=lambda: results.extend(
            batch.run([tmp_path / "in"], out, operation, format="png", scheduler=cluster.scheduler_address)))
        runner.start()
        # Kill a worker that is working on a file, once some files are done.
        killed = None
        deadline = time.monotonic() + 120
        while killed is None and runner.is_alive() and time.monotonic() < deadline:
            written = [n for n in os.listdir(out) if not n.startswith(".")] if out.exists() else []
            busy = [w for w, tasks in client.processing().items() if tasks]
            if written and busy:
                killed = busy[0]
                os.kill(pids[killed], signal.SIGKILL)
            time.sleep(0.01)
        runner.join()
    assert killed is not None, "the batch ended before a worker could be killed"
    assert len(written) < len(sources), "the worker was killed after the last file"

    by_source = {os.path.basename(s): (t, e) for s, t, e in results}
    assert by_source.pop("broken.bmp")[1], "a damaged input was reported as written"
    assert all(error is None for _, error in by_source.values())
    assert sorted(os.listdir(out)) == sorted(expected), "missing outputs or leftover temporaries"
    for name, pixels in expected.items():
        assert np.array_equal(kepxfm.load(out / name).to_numpy(), pixels), name


def test_the_command_runs_on_a_local_cluster_of_its_own(tmp_path):
    sources = make_inputs(tmp_path / "in", 4, (64, 48))
    expected = serial(sources, "scale:50%", ".bmp")
    run = subprocess.run([sys.executable, "-m", "kepxfm.batch", "scale:50%", *map(str, sources),
                          "-o", str(tmp_path / "out"), "--workers", "2"],
                         capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, run.stderr
    assert "4 of 4 written" in run.stderr
    for name, pixels in expected.items():
        assert np.array_equal(kepxfm.load(tmp_path / "out" / name).to_numpy(), pixels)
