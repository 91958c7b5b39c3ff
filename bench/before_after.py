"""The image benchmarks' table over several rounds, and beside an older
tree's library when scripts/bench.sh --before gave one: medians of MP/s and
of ratios, each ratio taken within one round (ours and the peers in the same
run; the older library in the run just before it) and shown with its range
over the rounds, so that noise shows as a spread.

    python3 bench/before_after.py --after A1.json A2.json ... [--before B1.json B2.json ...]
                                  [--markdown] [--grids]

--markdown prints the tables in Markdown; --grids prints only the ratios,
one grid of operations by layouts each, as the README shows them.

A round's files pair by position.  A ratio whose every round lies above 1.1
is marked "+", below 1/1.1 "-", else "=" (a tie on a machine that others
share: memory bandwidth stays shared even on cores of its own).
"""
import argparse
import json
import statistics

WHOS = ["ours", "ours-all", "opencv", "opencv-all", "vips", "vips-all"]
LAYOUTS = ["gray8", "rgb", "gray16", "float", "bilevel"]
# The order of the README's tables, operation by operation.
OPS = ["orient-flip", "orient-mirror", "orient-half-turn", "orient-transpose", "orient-turn-left",
       "orient-turn-right", "nearest-2x", "nearest-1.5x", "nearest-0.5x", "nearest-0.37x", "smooth-2x",
       "smooth-1.5x", "smooth-0.5x", "smooth-0.37x", "rotate-30", "keystone"]
TIE = 1.1


def rates(path):
    """{(operation, layout, who): MP/s} of one run's JSON file."""
    with open(path) as f:
        data = json.load(f)
    out = {}
    for b in data["benchmarks"]:
        parts = [p for p in b["name"].split("/") if p != "real_time"]
        if len(parts) == 3 and "MP/s" in b and not b.get("error_occurred"):
            out[tuple(parts)] = b["MP/s"]
    return out, data.get("context", {})


def best_peer(run, op, layout, suffix):
    values = [run.get((op, layout, who + suffix)) for who in ("opencv", "vips")]
    values = [v for v in values if v]
    return max(values) if values else None


def summary(values):
    """(median, low, high) of the values present, or None."""
    values = [v for v in values if v]
    if not values:
        return None
    return statistics.median(values), min(values), max(values)


def mark(s):
    if s[1] > TIE:
        return "+"
    if s[2] < 1 / TIE:
        return "-"
    return "="


def show_ratio(s, rounds):
    if not s:
        return "–"
    if rounds == 1:
        return f"{s[0]:.2f}"
    return f"{s[0]:.2f} ({s[1]:.2f}–{s[2]:.2f}) {mark(s)}"


def show_rate(s):
    return f"{s[0]:,.0f}" if s else "–"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--after", nargs="+", required=True)
    parser.add_argument("--before", nargs="*", default=[])
    parser.add_argument("--markdown", action="store_true")
    parser.add_argument("--grids", action="store_true",
                        help="the ratios only, operation by layout, in Markdown (the README's tables)")
    args = parser.parse_args()
    after = [rates(p)[0] for p in args.after]
    context = rates(args.after[0])[1]
    before = [rates(p)[0] for p in args.before]
    if before and len(before) != len(after):
        raise SystemExit("before and after runs must pair up")
    rounds = len(after)
    cells = sorted({(op, layout) for run in after for op, layout, who in run if who == "ours"},
                   key=lambda c: (OPS.index(c[0]) if c[0] in OPS else len(OPS), c[0],
                                  LAYOUTS.index(c[1]) if c[1] in LAYOUTS else len(LAYOUTS)))

    print(f"{rounds} round(s); machine: {context.get('num_cpus')} processors at "
          f"{context.get('mhz_per_cpu')} MHz; MP/s are medians over the rounds; each ratio is taken "
          "within one round, median (lowest–highest), + above 1.1 in every round, - below 1/1.1, = a tie")

    def table(title, head, rows):
        print()
        print(title)
        if args.markdown:
            print("| " + " | ".join(head) + " |")
            print("|" + "---|" * len(head))
            for row in rows:
                print("| " + " | ".join(row) + " |")
        else:
            widths = [max(len(h), *(len(r[i]) for r in rows)) if rows else len(h) for i, h in enumerate(head)]
            print("  ".join(h.ljust(w) for h, w in zip(head, widths)))
            for row in rows:
                print("  ".join(c.ljust(w) for c, w in zip(row, widths)))

    if args.grids:
        grids(after, before, cells, rounds)
        return

    for suffix, title in (("", "One thread"), ("-all", "Every side at its default threading")):
        ours = "ours" + suffix
        head = ["operation", "layout"]
        if before:
            head += ["ours before", "ours after", "after ÷ before"]
        else:
            head += ["ours"]
        head += ["OpenCV", "libvips", "ours ÷ best peer"]
        if before:
            head += ["before ÷ best peer"]
        if suffix:
            head += ["ours ÷ ours on one thread"]
        rows = []
        for op, layout in cells:
            row = [op, layout]
            now = summary(run.get((op, layout, ours)) for run in after)
            if before:
                # The older library ran on one thread whatever it was asked.
                old = summary(run.get((op, layout, "ours")) for run in before)
                change = summary(a.get((op, layout, ours)) / b[(op, layout, "ours")]
                                 if a.get((op, layout, ours)) and b.get((op, layout, "ours")) else None
                                 for a, b in zip(after, before))
                row += [show_rate(old), show_rate(now), show_ratio(change, rounds)]
            else:
                row += [show_rate(now)]
            row += [show_rate(summary(run.get((op, layout, "opencv" + suffix)) for run in after)),
                    show_rate(summary(run.get((op, layout, "vips" + suffix)) for run in after))]
            lead = summary(run.get((op, layout, ours)) / best_peer(run, op, layout, suffix)
                           if run.get((op, layout, ours)) and best_peer(run, op, layout, suffix) else None
                           for run in after)
            row += [show_ratio(lead, rounds)]
            if before:
                old_lead = summary(b.get((op, layout, "ours")) / best_peer(a, op, layout, suffix)
                                   if b.get((op, layout, "ours")) and best_peer(a, op, layout, suffix) else None
                                   for a, b in zip(after, before))
                row += [show_ratio(old_lead, rounds)]
            if suffix:
                scale = summary(run.get((op, layout, ours)) / run[(op, layout, "ours")]
                                if run.get((op, layout, ours)) and run.get((op, layout, "ours")) else None
                                for run in after)
                row += [show_ratio(scale, rounds)]
            rows.append(row)
        table(title, head, rows)


def ratio_of(runs_a, runs_b, key_a, key_b):
    """Within each round, a[key_a] / b[key_b] (key_b may be a function of the round)."""
    values = []
    for a, b in zip(runs_a, runs_b):
        top = a.get(key_a)
        bottom = key_b(b) if callable(key_b) else b.get(key_b)
        values.append(top / bottom if top and bottom else None)
    return summary(values)


def grids(after, before, cells, rounds):
    ops = [op for op in OPS if any(c[0] == op for c in cells)]
    layouts = [la for la in LAYOUTS if any(c[1] == la for c in cells)]
    metrics = []
    if before:
        metrics.append(("ours after ÷ ours before, one thread",
                        lambda op, la: ratio_of(after, before, (op, la, "ours"), (op, la, "ours"))))
    lead = lambda op, la: ratio_of(after, after, (op, la, "ours"), lambda run: best_peer(run, op, la, ""))
    if before:
        old_lead = lambda op, la: ratio_of(before, after, (op, la, "ours"),
                                           lambda run: best_peer(run, op, la, ""))
        metrics.append(("ours ÷ best peer, one thread: before → after", lambda op, la: (old_lead(op, la), lead(op, la))))
    else:
        metrics.append(("ours ÷ best peer, one thread", lead))
    metrics.append(("ours ÷ best peer, each at its default threading",
                    lambda op, la: ratio_of(after, after, (op, la, "ours-all"),
                                            lambda run: best_peer(run, op, la, "-all"))))
    metrics.append(("ours at its default threading ÷ ours on one thread",
                    lambda op, la: ratio_of(after, after, (op, la, "ours-all"), (op, la, "ours"))))
    for title, metric in metrics:
        print()
        print(f"{title}:")
        print()
        print("| operation | " + " | ".join(layouts) + " |")
        print("|---|" + "---|" * len(layouts))
        for op in ops:
            cells_shown = []
            for la in layouts:
                s = metric(op, la)
                pair = s if isinstance(s, tuple) and len(s) == 2 else (None, s)
                shown = ["–" if not v else f"{v[0]:.2f}" for v in pair if v is not pair[0] or v]
                cells_shown.append(" → ".join(shown) + ("" if rounds == 1 or not pair[1] else f" {mark(pair[1])}"))
            print(f"| {op} | " + " | ".join(cells_shown) + " |")


if __name__ == "__main__":
    main()
