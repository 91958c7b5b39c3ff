"""Threads on the Python package: the same rotations run by one thread and
by several at once, in the same run.  The library works without the
interpreter lock, so the speed-up should approach the thread count on an
idle machine with that many cores.

    build-python/venv/bin/python bench/python_threads.py [THREADS] [SIDE]

(scripts/python-test.sh makes build-python/venv.)  Prints megapixels per
second of destination for each, and their ratio.
"""
import sys
import threading
import time

import numpy as np

import kepxfm


def run(images, threads):
    def work(part):
        for image in part:
            image.rotate(30)
    parts = [images[i::threads] for i in range(threads)]
    workers = [threading.Thread(target=work, args=(p,)) for p in parts]
    start = time.perf_counter()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    return time.perf_counter() - start


def main():
    threads = int(sys.argv[1]) if len(sys.argv) > 1 else 4
    side = int(sys.argv[2]) if len(sys.argv) > 2 else 2048
    random = np.random.default_rng(1)
    images = [kepxfm.Image(random.integers(0, 256, (side, side), dtype=np.uint8)) for _ in range(2 * threads)]
    pixels = sum(i.rotate(30).width * i.rotate(30).height for i in images[:1]) * len(images)
    one = min(run(images, 1) for _ in range(3))
    many = min(run(images, threads) for _ in range(3))
    print(f"rotate 30 deg, {len(images)} images of {side} x {side} 8-bit gray")
    print(f"1 thread:  {pixels / one / 1e6:8.1f} MP/s")
    print(f"{threads} threads: {pixels / many / 1e6:8.1f} MP/s   ({one / many:.2f} x)")


if __name__ == "__main__":
    main()
