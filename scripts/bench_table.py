"""Prints the benchmark table: MP/s of ours, OpenCV and memcpy, and the ratios."""
import json
import sys

with open(sys.argv[1]) as f:
    data = json.load(f)

rates = {}
for b in data["benchmarks"]:
    parts = b["name"].split("/")
    if len(parts) < 3 or "MP/s" not in b:
        continue
    rates[("/".join(parts[:-1]), parts[-1])] = b["MP/s"]

ctx = data.get("context", {})
print(f"machine: {ctx.get('num_cpus')} cores at {ctx.get('mhz_per_cpu')} MHz, one thread per operation")
if rates:
    print(f"{'operation/layout':34} {'ours':>9} {'opencv':>9} {'ours/cv':>8} {'memcpy':>9} {'ours/mem':>8}")
for key in sorted({k for k, who in rates if who == "ours"}):
    op, layout = key.split("/")
    ours = rates.get((key, "ours"))
    cv = rates.get((key, "opencv"))
    mem = rates.get((("memcpy-orient" if op.startswith("orient") else "memcpy") + "/" + layout, "memcpy"))
    fmt = lambda v: f"{v:9.0f}" if v else f"{'-':>9}"
    ratio = lambda a, b: f"{a / b:8.2f}" if a and b else f"{'-':>8}"
    print(f"{key:34} {fmt(ours)} {fmt(cv)} {ratio(ours, cv)} {fmt(mem)} {ratio(ours, mem)}")

lines = sorted(b["name"] for b in data["benchmarks"] if b["name"].startswith("lines_"))
if lines:
    print()
    for b in data["benchmarks"]:
        if b["name"].startswith("lines_"):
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
