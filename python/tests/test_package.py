"""The Python package: arrays of every layout in and out, operations equal
to their array definitions, files and bytes, errors, progress, Ctrl-C, and
work without the interpreter lock."""

import os
import signal
import threading

import numpy as np
import pytest

import kepxfm
from kepxfm import _kepxfm

RANDOM = np.random.default_rng(25)


def arrays():
    """One array of every layout the package takes, with the type it makes."""
    h, w = 13, 21
    return [
        ("bilevel", RANDOM.random((h, w)) > 0.5, {}),
        ("gray8", RANDOM.integers(0, 256, (h, w), dtype=np.uint8), {}),
        ("rgb", RANDOM.integers(0, 256, (h, w, 3), dtype=np.uint8), {}),
        ("quad", RANDOM.integers(0, 256, (h, w, 4), dtype=np.uint8), {}),
        ("gray12", RANDOM.integers(0, 4096, (h, w), dtype=np.uint16), {"bits": 12}),
        ("gray16", RANDOM.integers(0, 65536, (h, w), dtype=np.uint16), {}),
        ("float", RANDOM.standard_normal((h, w)).astype(np.float32), {}),
    ]


@pytest.fixture(autouse=True)
def no_image_left():
    before = _kepxfm.images_alive()
    yield
    import gc
    gc.collect()
    assert _kepxfm.images_alive() == before, "images left in the store"


@pytest.mark.parametrize("kind,pixels,options", arrays(), ids=lambda v: v if isinstance(v, str) else "")
def test_arrays_keep_their_layout_and_orientations_match_numpy(kind, pixels, options):
    image = kepxfm.Image(pixels, **options)
    assert image.type == kind and image.shape == pixels.shape[:2]
    back = image.to_numpy()
    assert back.dtype == pixels.dtype and np.array_equal(back, pixels)
    expected = {
        "mirror": pixels[:, ::-1], "flip": pixels[::-1], "half": pixels[::-1, ::-1],
        "transpose": pixels.swapaxes(0, 1), "turn-left": np.rot90(pixels), "turn-right": np.rot90(pixels, -1),
    }
    for name, want in expected.items():
        got = kepxfm.orient(pixels, name, **options)
        assert np.array_equal(got, want), name
    # Nearest-neighbour doubling repeats every pixel.
    doubled = kepxfm.scale(pixels, 2 * pixels.shape[1], 2 * pixels.shape[0], "nearest", **options)
    assert np.array_equal(doubled, pixels.repeat(2, axis=0).repeat(2, axis=1))


def test_palette_images_are_an_index_array_and_their_palette():
    indices = RANDOM.integers(0, 4, (6, 9), dtype=np.uint8)
    palette = np.array([[255, 0, 0], [0, 255, 0], [0, 0, 255], [9, 9, 9]], np.uint8)
    turned, entries = kepxfm.orient((indices, palette), "turn-right")
    assert np.array_equal(turned, np.rot90(indices, -1))
    assert entries.shape == (256, 3) and np.array_equal(entries[:4], palette) and not entries[4:].any()
    # Palette images are resized by nearest neighbour whatever the method.
    smooth, _ = kepxfm.scale((indices, palette), 18, 12, "smooth")
    assert np.array_equal(smooth, indices.repeat(2, axis=0).repeat(2, axis=1))


@pytest.mark.parametrize("pixels,message", [
    (np.zeros((4, 4), np.int32), "int32"),
    (np.zeros((4, 4, 2), np.uint8), "H x W x 3"),
    (np.zeros((4,), np.uint8), "H x W"),
    (np.zeros((0, 4), np.uint8), "H x W"),
])
def test_arrays_no_pixel_type_holds_are_refused(pixels, message):
    with pytest.raises(kepxfm.BadParameter, match=message):
        kepxfm.Image(pixels)


def test_arguments_beyond_sixteen_bits_are_refused_not_cut():
    pixels = np.zeros((10, 10), np.uint8)
    for call in (lambda: kepxfm.scale(pixels, 70000, 100), lambda: kepxfm.rotate(pixels, float("nan")),
                 lambda: kepxfm.Image(np.full((2, 2), 4096, np.uint16), bits=12),
                 lambda: kepxfm.rotate(pixels, 10, pivot="middle")):
        with pytest.raises(kepxfm.Error) as caught:
            call()
        assert caught.value.code == -985 and isinstance(caught.value, ValueError)
        assert caught.value.sentence == "an argument is outside its range for this image"
    # A whole number of turns is the same rotation: 3,600 degrees is none.
    assert np.array_equal(kepxfm.rotate(pixels + 7, 3600), pixels + 7)


def test_files_and_bytes_in_every_direction(tmp_path):
    pixels = RANDOM.integers(0, 256, (17, 23, 3), dtype=np.uint8)
    path = tmp_path / "card.png"
    kepxfm.save(pixels, path)
    image = kepxfm.load(path)
    assert np.array_equal(image.to_numpy(), pixels)
    image.resolution = (3937, 3937)
    image.save(tmp_path / "card.tif")
    tiff = kepxfm.load(str(tmp_path / "card.tif"))
    assert tiff.resolution == (3937, 3937) and np.array_equal(tiff.to_numpy(), pixels)

    data = kepxfm.encode(pixels, "bmp")
    assert data[:2] == b"BM" and np.array_equal(kepxfm.load(data).to_numpy(), pixels)
    ppm = kepxfm.convert(data, format="ppm")
    assert ppm[:2] == b"P6" and np.array_equal(kepxfm.load(ppm).to_numpy(), pixels)
    kepxfm.convert(path, tmp_path / "card.pnm")
    assert np.array_equal(kepxfm.load(tmp_path / "card.pnm").to_numpy(), pixels)
    kepxfm.convert(ppm, tmp_path / "from-bytes.bmp")
    assert np.array_equal(kepxfm.load(tmp_path / "from-bytes.bmp").to_numpy(), pixels)

    # Bytes must lie in one piece: a view with a step is refused, not read
    # past its end.
    doubled = bytes(b for byte in data for b in (byte, 0))
    with pytest.raises(kepxfm.BadParameter):
        kepxfm.load(memoryview(doubled)[::2])
    assert np.array_equal(kepxfm.load(memoryview(doubled)[::2].tobytes()).to_numpy(), pixels)

    # 16-bit gray survives a PNG.
    words = RANDOM.integers(0, 65536, (5, 7), dtype=np.uint16)
    assert np.array_equal(kepxfm.load(kepxfm.encode(words, "png")).to_numpy(), words)


def test_failures_carry_the_code_the_sentence_and_the_file(tmp_path):
    missing = tmp_path / "missing.png"
    with pytest.raises(kepxfm.Error) as caught:
        kepxfm.load(missing)
    assert caught.value.code == -499 and str(missing) in str(caught.value)
    assert caught.value.sentence == "the file cannot be opened or created"
    with pytest.raises(kepxfm.Error) as caught:
        kepxfm.load(b"\x89PNG\r\n\x1a\n but no more")
    assert caught.value.code == -493
    with pytest.raises(kepxfm.Error) as caught:
        kepxfm.save(np.zeros((2, 2), np.uint8), tmp_path / "card.xyz")
    assert caught.value.code == -498
    assert not any(tmp_path.iterdir()), "a failed save left a file"


def test_progress_counts_steps_and_false_cancels():
    pixels = RANDOM.integers(0, 256, (40, 30), dtype=np.uint8)
    seen = []
    kepxfm.rotate(pixels, 30, progress=lambda done, total: seen.append((done, total)))
    # Steps come in order; lines with nothing of the turned image on them are
    # skipped, so a rotation's first step need not be 0.
    done = [d for d, _ in seen]
    assert seen and done == sorted(set(done)) and all(0 <= d < t for d, t in seen)

    for run in (lambda p: kepxfm.rotate(pixels, 30, progress=p), lambda p: kepxfm.scale(pixels, 9, 9, progress=p),
                lambda p: kepxfm.encode(pixels, "png", progress=p)):
        calls = []
        with pytest.raises(kepxfm.Cancelled) as caught:
            run(lambda done, total: calls.append(done) or len(calls) < 3)
        assert caught.value.code == -1000 and len(calls) == 3

    def fails(done, total):
        raise ZeroDivisionError("from the callable")
    with pytest.raises(ZeroDivisionError, match="from the callable"):
        kepxfm.distort(pixels, [(0, 0), (0, 39), (29, 39), (29, 0)], progress=fails)


def test_ctrl_c_cancels_the_running_call():
    pixels = np.zeros((400, 400), np.uint8)
    steps = []

    def interrupt_at_fifth_step(done, total):
        steps.append(done)
        if len(steps) == 5:
            os.kill(os.getpid(), signal.SIGINT)
    with pytest.raises(KeyboardInterrupt):
        kepxfm.rotate(pixels, 30, progress=interrupt_at_fifth_step)
    assert len(steps) == 5

    # Without a callable the signal is seen within the call too: it is sent
    # once the destination exists, and the call gives back no image.
    before = _kepxfm.images_alive()
    big = np.zeros((4000, 4000), np.uint8)
    source = kepxfm.Image(big)

    def send_when_inside():
        while _kepxfm.images_alive() <= before + 1:
            pass
        os.kill(os.getpid(), signal.SIGINT)
    sender = threading.Thread(target=send_when_inside)
    sender.start()
    result = None
    with pytest.raises(KeyboardInterrupt):
        result = source.rotate(30)
    sender.join()
    assert result is None


def test_threads_run_while_the_library_works():
    source = kepxfm.Image(np.zeros((3000, 3000), np.uint8))
    base = _kepxfm.images_alive()
    results = []
    worker = threading.Thread(target=lambda: results.append(source.rotate(30)))
    worker.start()
    # This thread runs Python code while the other is inside the call (its
    # destination exists and it has not returned): the lock was released.
    seen_inside = 0
    while worker.is_alive():
        if _kepxfm.images_alive() > base and not results:
            seen_inside += 1
    worker.join()
    assert results and seen_inside > 0


def test_bitmaps_import():
    header = np.zeros(40, np.uint8)
    header[0], header[4], header[8], header[12], header[14] = 40, 2, 2, 1, 24
    rows = bytes([1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0])
    image = kepxfm.from_dib(header.tobytes() + rows)
    assert image.type == "rgb"
    assert image.to_numpy().tolist() == [[[9, 8, 7], [12, 11, 10]], [[3, 2, 1], [6, 5, 4]]]


def test_line_routines_refuse_what_they_cannot_do():
    from kepxfm import lines
    gray = np.arange(10, dtype=np.uint8)
    assert np.array_equal(lines.factor(gray, 3), gray.repeat(3))
    assert np.array_equal(lines.factor(gray, -4), gray[::4])
    assert np.array_equal(lines.nearest(gray, 20), gray.repeat(2))
    for call, code in ((lambda: lines.nearest(gray, 70000), -985),
                       (lambda: lines.nearest(gray.astype(np.int16), 5), -985),
                       (lambda: lines.blend(gray, gray[:5], 10), -985),
                       (lambda: lines.blend(gray, gray, 256), -985),
                       (lambda: lines.factor(gray, -4, 4), -985),  # would read pixel 12
                       (lambda: lines.smooth(gray > 4, 5), -984)):
        with pytest.raises(kepxfm.Error) as caught:
            call()
        assert caught.value.code == code
