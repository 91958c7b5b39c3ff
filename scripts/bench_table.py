"""Prints the benchmark table: MP/s of ours, OpenCV on one thread and at its
default threading, memcpy, and the ratios, all from one run."""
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
print(f"machine: {ctx.get('num_cpus')} cores at {ctx.get('mhz_per_cpu')} MHz; "
      "ours-all and opencv-all use every core, the others one thread")
whos = ["ours", "ours-all", "opencv", "opencv-all"]
have = [w for w in whos if any(who == w for _, who in rates)]
head = "".join(f"{w:>11}" for w in have)
print(f"{'operation/layout':30}{head} {'ours/cv':>8} {'all/cv-all':>10} {'ours/mem':>8}")
fmt = lambda v: f"{v:11.0f}" if v else f"{'-':>11}"
ratio = lambda a, b, w=8: f"{a / b:{w}.2f}" if a and b else f"{'-':>{w}}"
for key in sorted({k for k, who in rates if who == "ours"}):
    op, layout = key.split("/")
    r = {w: rates.get((key, w)) for w in whos}
    mem = rates.get((("memcpy-orient" if op.startswith("orient") else "memcpy") + "/" + layout, "memcpy"))
    best_all = r["ours-all"] or r["ours"]
    print(f"{key:30}" + "".join(fmt(r[w]) for w in have) +
          f" {ratio(r['ours'], r['opencv'])} {ratio(best_all, r['opencv-all'], 10)} {ratio(r['ours'], mem)}")

lines = [b for b in data["benchmarks"] if b["name"].startswith("lines_")]
if lines:
    print()
    for b in lines:
        print(f"{b['name']:34} {b['MP/s']:9.0f} MP/s")
