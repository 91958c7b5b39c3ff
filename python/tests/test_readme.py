"""The README's Python example, run as printed."""

import pathlib
import re
import subprocess
import sys

import numpy as np

import kepxfm

ROOT = pathlib.Path(__file__).resolve().parents[2]


def first_block(language):
    readme = (ROOT / "README.md").read_text()
    return re.search(rf"```{language}\n(.*?)\n```", readme, re.S).group(1) + "\n"


def test_the_readme_example_runs_as_printed(tmp_path):
    (tmp_path / "example.py").write_text(first_block("python"))
    run = subprocess.run([sys.executable, "example.py"], cwd=tmp_path, capture_output=True, text=True, check=True)
    ramp = np.tile(np.arange(300, dtype=np.uint16) * 200, (200, 1))
    tilted = kepxfm.rotate(ramp, 12.5, pivot="bottom-left")
    half = kepxfm.scale(tilted, tilted.shape[1] // 2, tilted.shape[0] // 2)
    assert np.array_equal(kepxfm.load(tmp_path / "tilted.png").to_numpy(), half)
    assert "<kepxfm.Image 300 x 200 gray16>" in run.stdout
    assert f"saved {half.shape[1]} x {half.shape[0]}" in run.stdout
    assert "-985 width 70000: a size must be 1 ... 65,535 pixels" in run.stdout
