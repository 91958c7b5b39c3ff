"""Batch work on dask.distributed: one operation on many image files.

    python3 -m kepxfm.batch OPERATION INPUT... -o FOLDER [--format F]
                            [--scheduler ADDRESS] [--workers N]

OPERATION is one of::

    orient:NAME             mirror, flip, transpose, turn-left, turn-right, half
    scale:WxH[:METHOD]      pixels; METHOD smooth (default) or nearest
    scale:N%[:METHOD]       of each input's size (halves round up, at least 1)
    rotate:DEGREES[:PIVOT]  counter-clockwise; PIVOT centre (default), top-left, ...
    distort:X,Y,X,Y,X,Y,X,Y where the top-left, bottom-left, bottom-right and
                            top-right corners go
    convert                 the image as it is, in --format

An INPUT that is a folder stands for the image files in it.  Each output
takes its input's name (with the extension of --format when given) in
FOLDER.

Without --scheduler the work runs on a local cluster of worker processes on
the loopback address (--workers of them, one per processor by default); with
--scheduler tcp://HOST:8786 it runs on that cluster, whose workers must see
the inputs and FOLDER under the same paths (a shared file system).

Each output is written under a temporary name in FOLDER and renamed when it
is whole, so a worker that dies midway leaves no half-written output: the
scheduler gives its files to another worker, which writes them again, and
the temporaries a dead worker left are removed when the batch ends.  A
failed input does not stop the others; the exit status is 1 when any
failed.
"""

import argparse
import os
import sys
import uuid

import kepxfm

_SUFFIX = ".kepxfm-part"


# ---- Operations --------------------------------------------------------------

def parse_operation(text):
    """The operation as a tuple of plain values (it travels to the workers);
    BadParameter when it cannot be read."""
    name, _, rest = text.partition(":")
    words = rest.split(":") if rest else []

    def bad(why):
        return kepxfm.BadParameter(-985, f"operation {text!r}: {why}")

    if name == "orient" and len(words) == 1:
        if words[0].lower() not in kepxfm._ORIENTATIONS:
            raise bad("the orientation is one of " + ", ".join(kepxfm._ORIENTATIONS))
        return ("orient", words[0])
    if name == "scale" and len(words) in (1, 2):
        method = words[1] if len(words) == 2 else "smooth"
        if method not in ("smooth", "nearest"):
            raise bad("the method is smooth or nearest")
        size = words[0]
        try:
            if size.endswith("%"):
                # Thousandths of a per cent, as the command-line tool reads them.
                milli = round(float(size[:-1]) * 1000)
                if not 0 < milli <= 10**9:
                    raise ValueError
                return ("scale-percent", milli, method)
            width, height = (int(v) for v in size.lower().split("x"))
            return ("scale", width, height, method)
        except ValueError:
            raise bad("the size is WxH or N%") from None
    if name == "rotate" and len(words) in (1, 2):
        try:
            degrees = float(words[0])
        except ValueError:
            raise bad("the angle is a number of degrees") from None
        pivot = words[1] if len(words) == 2 else "centre"
        if pivot.lower() not in kepxfm._PIVOTS:
            raise bad("the pivot is one of " + ", ".join(kepxfm._PIVOTS))
        return ("rotate", degrees, pivot)
    if name == "distort" and len(words) == 1:
        try:
            values = [int(v) for v in words[0].split(",")]
        except ValueError:
            values = []
        if len(values) != 8:
            raise bad("eight whole numbers: x,y of four corners")
        return ("distort", tuple(zip(values[0::2], values[1::2])))
    if name == "convert" and not words:
        return ("convert",)
    raise bad("orient:NAME, scale:WxH, scale:N%, rotate:DEGREES[:PIVOT], distort:X,Y,..., convert")


def apply(operation, image):
    """The operation on an Image."""
    kind = operation[0]
    if kind == "orient":
        return image.orient(operation[1])
    if kind == "scale":
        return image.scale(operation[1], operation[2], operation[3])
    if kind == "scale-percent":
        # Halves round up, and no side is below one pixel.
        def side(size):
            return max(1, (size * operation[1] + 50_000) // 100_000)
        return image.scale(side(image.width), side(image.height), operation[2])
    if kind == "rotate":
        return image.rotate(operation[1], operation[2])
    if kind == "distort":
        return image.distort(operation[1])
    return image


# ---- One file ------------------------------------------------------------------

def process(source, target, operation, format, batch):
    """Runs on a worker: loads `source`, applies the operation, and writes
    `target` whole or not at all.  Returns (source, target, None) or
    (source, None, message)."""
    folder, name = os.path.split(target)
    temporary = os.path.join(folder, f".{name}.{batch}.{os.getpid()}{_SUFFIX}")
    try:
        image = apply(operation, kepxfm.load(source))
        chosen = format or os.path.splitext(target)[1][1:]
        data = image.encode(chosen)
        with open(temporary, "wb") as file:
            file.write(data)
            file.flush()
            os.fsync(file.fileno())
        os.replace(temporary, target)
        return (source, target, None)
    except (kepxfm.Error, OSError) as error:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        return (source, None, str(error))


# ---- The batch -------------------------------------------------------------------

_EXTENSIONS = {".bmp", ".dib", ".png", ".tif", ".tiff", ".gif", ".jpg", ".jpeg", ".jpe", ".jfif",
               ".pnm", ".pbm", ".pgm", ".ppm", ".pfm"}


def expand(inputs):
    """Files as given, folders as the image files in them (sorted)."""
    files = []
    for path in inputs:
        path = os.fspath(path)
        if os.path.isdir(path):
            files += sorted(os.path.join(path, n) for n in os.listdir(path)
                            if os.path.splitext(n)[1].lower() in _EXTENSIONS
                            and os.path.isfile(os.path.join(path, n)))
        else:
            files.append(path)
    return files


def target_of(source, folder, format):
    name = os.path.basename(source)
    if format:
        extension = {"jpeg": "jpg", "tiff": "tif"}.get(format.lower(), format.lower())
        name = os.path.splitext(name)[0] + "." + extension
    return os.path.join(folder, name)


def run(inputs, folder, operation, format=None, scheduler=None, workers=None, client=None):
    """Runs the batch; a list of (source, target or None, error or None) in
    the order of the inputs.

    `operation` is a string as on the command line or a parsed tuple.
    `client` (a distributed.Client) is used as it is; else `scheduler` names
    a cluster's scheduler; else a local cluster of `workers` processes on
    the loopback address is started for the batch and closed after it.
    """
    from distributed import Client, LocalCluster

    if isinstance(operation, str):
        operation = parse_operation(operation)
    sources = expand(inputs)
    targets = [target_of(s, folder, format) for s in sources]
    if len(set(targets)) != len(targets):
        raise kepxfm.BadParameter(-985, "two inputs would write the same output")
    os.makedirs(folder, exist_ok=True)
    batch = uuid.uuid4().hex[:12]
    cluster = None
    own_client = client is None
    if own_client:
        if scheduler:
            client = Client(scheduler)
        else:
            cluster = LocalCluster(n_workers=workers or os.cpu_count() or 1, threads_per_worker=1,
                                   processes=True, host="127.0.0.1", dashboard_address=None)
            client = Client(cluster)
    try:
        # Each file is its own task, keyed by batch and index: a task lost
        # with its worker is run again elsewhere by the scheduler.
        futures = [client.submit(process, s, t, operation, format, batch, key=f"kepxfm-{batch}-{i}",
                                 pure=False)
                   for i, (s, t) in enumerate(zip(sources, targets))]
        results = client.gather(futures)
    finally:
        if own_client:
            client.close()
        if cluster is not None:
            cluster.close()
        remove_leftovers(folder, batch)
    return results


def remove_leftovers(folder, batch):
    """Removes the temporaries of this batch that dead workers left."""
    for name in os.listdir(folder):
        if name.startswith(".") and f".{batch}." in name and name.endswith(_SUFFIX):
            try:
                os.unlink(os.path.join(folder, name))
            except FileNotFoundError:
                pass


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m kepxfm.batch", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("operation")
    parser.add_argument("inputs", nargs="+", metavar="INPUT")
    parser.add_argument("-o", "--output", required=True, metavar="FOLDER")
    parser.add_argument("--format", help="bmp, png, tiff, gif, jpeg or pnm (default: each input's own)")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="a running cluster's scheduler, tcp://HOST:PORT")
    parser.add_argument("--workers", type=int, help="worker processes of the local cluster")
    args = parser.parse_args(argv)
    try:
        results = run(args.inputs, args.output, args.operation, args.format, args.scheduler, args.workers)
    except kepxfm.Error as error:
        print(f"kepxfm batch: {error}", file=sys.stderr)
        return 2
    failed = 0
    for source, target, error in results:
        if error:
            failed += 1
            print(f"{source}: {error}", file=sys.stderr)
    print(f"{len(results) - failed} of {len(results)} written to {args.output}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
