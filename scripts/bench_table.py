"""Prints the benchmark table: MP/s of ours, OpenCV and libvips on one thread
and at their default threading, memcpy, and the ratios, all from one run."""
import json
import sys

with open(sys.argv[1]) as f:
    data = json.load(f)

rates = {}
for b in data["benchmarks"]:
    # Wall-clock runs carry a "/real_time" suffix after the name.
    parts = [p for p in b["name"].split("/") if p != "real_time"]
    if len(parts) < 3 or "MP/s" not in b or parts[0] == "kernels":
        continue
    rates[("/".join(parts[:-1]), parts[-1])] = b["MP/s"]

ctx = data.get("context", {})
print(f"machine: {ctx.get('num_cpus')} cores at {ctx.get('mhz_per_cpu')} MHz; "
      "the -all columns use each side's default threads (KEP_THREADS, VIPS_CONCURRENCY, OpenCV's "
      "processors), the others one thread; wall-clock time")
whos = ["ours", "ours-all", "opencv", "opencv-all", "vips", "vips-all"]
have = [w for w in whos if any(who == w for _, who in rates)]
head = "".join(f"{w:>11}" for w in have)
print(f"{'operation/layout':30}{head} {'ours/cv':>8} {'ours/vips':>9} {'all/cv-all':>10} "
      f"{'all/best-all':>12} {'ours/mem':>8}")
fmt = lambda v: f"{v:11.0f}" if v else f"{'-':>11}"
ratio = lambda a, b, w=8: f"{a / b:{w}.2f}" if a and b else f"{'-':>{w}}"
for key in sorted({k for k, who in rates if who == "ours"}):
    op, layout = key.split("/")
    r = {w: rates.get((key, w)) for w in whos}
    mem = rates.get((("memcpy-orient" if op.startswith("orient") else "memcpy") + "/" + layout, "memcpy"))
    best_all = r["ours-all"] or r["ours"]
    # The best peer at its default threading, whichever that is.
    peer_all = max((v for v in (r["opencv-all"], r["vips-all"]) if v), default=None)
    print(f"{key:30}" + "".join(fmt(r[w]) for w in have) +
          f" {ratio(r['ours'], r['opencv'])} {ratio(r['ours'], r['vips'], 9)}"
          f" {ratio(best_all, r['opencv-all'], 10)} {ratio(best_all, peer_all, 12)} {ratio(r['ours'], mem)}")

lines = [b for b in data["benchmarks"] if b["name"].startswith("lines_")]
if lines:
    print()
    for b in lines:
        print(f"{b['name']:34} {b['MP/s']:9.0f} MP/s")

# Kernel rows: kernels/<operation>/<ratio>/<form>_<level>, in table order,
# each with its speed over the row it replaces: the nearest row above it
# whose level is not higher than its own.
LEVELS = {"plain": 0, "sse2": 0, "ssse3": 1, "avx": 2, "avx2": 3}
kernels = [b for b in data["benchmarks"] if b["name"].startswith("kernels/") and "MP/s" in b]
if kernels:
    print(f"{'kernels/operation/ratio/form_level':44} {'MP/s':>9} {'gain':>7}")
    above = {}
    for b in kernels:
        group, row = b["name"].rsplit("/", 1)
        level = LEVELS.get(row.rsplit("_", 1)[-1], 0)
        replaced = [rate for lv, rate in above.get(group, []) if lv <= level]
        gain = f"{b['MP/s'] / replaced[-1]:6.2f}x" if replaced else f"{'':>7}"
        above.setdefault(group, []).append((level, b["MP/s"]))
        print(f"{b['name']:44} {b['MP/s']:9.0f} {gain}")
