#!/usr/bin/env python3
"""Prints one table from Google Benchmark JSON files: a line per ROW with the time
of each IMPL (benchmark names are ROW/IMPL) and the ratio of zox to the fastest
peer (below 1.0: zox is faster), warm (the binaries' own repeated measurement)
and, with --cold FILES, cold (the median over fresh processes of one call each).
User counters are shown beside the times. A row whose sides report different
counts of what they made (faces, vertices, triangles) fails: exit status 1.

  table.py WARM.json... [--cold COLD.json...]
  table.py --names WARM.json     the benchmark names, each with its filter
"""
import json
import re
import statistics
import sys
from collections import OrderedDict

UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
# Suffixes Google Benchmark appends to a name (Repetitions, Iterations, MinTime...).
RUN_SUFFIX = re.compile(r"(/(repeats|iterations|min_time|min_warmup_time|threads):[^/]+"
                        r"|/real_time|/manual_time)+$")
SKIP = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads",
        "iterations", "real_time", "cpu_time", "time_unit", "family_index",
        "per_family_instance_index", "aggregate_name", "aggregate_unit", "label",
        "error_occurred", "error_message"}
# Counters that say what a side made; the sides of a row must agree on them.
RESULTS = {"faces", "vertices", "vertices_out", "triangles"}


def fmt_time(sec):
    for unit, k in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if sec >= k:
            return "%.3g %s" % (sec / k, unit)
    return "%.3g ns" % (sec / 1e-9)


def entries(paths):
    """(row, impl, seconds, counters) of every measurement in the files."""
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("error_occurred"):
                continue
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            name = RUN_SUFFIX.sub("", b.get("run_name", b["name"]))
            if "/" not in name:
                continue
            row, impl = name.rsplit("/", 1)
            sec = b["real_time"] * UNIT[b.get("time_unit", "ns")]
            extra = {k: v for k, v in b.items() if k not in SKIP and isinstance(v, (int, float))}
            yield row, impl, sec, extra


def ratio(impls):
    zox = impls.get("zox")
    peers = [v for k, v in impls.items() if k != "zox"]
    return "%.2f" % (zox / min(peers)) if zox and peers else "-"


def main(args):
    if args and args[0] == "--names":
        seen = OrderedDict()
        for row, impl, _, _ in entries(args[1:]):
            seen[row + "/" + impl] = True
        # Each with the filter that selects it alone: the name as registered,
        # and whatever Google Benchmark appends to it.
        for name in seen:
            print("%s\t^%s(/.*)?$" % (name, re.escape(name)))
        return 0
    cold_paths = args[args.index("--cold") + 1:] if "--cold" in args else []
    warm_paths = args[:args.index("--cold")] if "--cold" in args else args
    warm, counters = OrderedDict(), OrderedDict()
    for row, impl, sec, extra in entries(warm_paths):
        warm.setdefault(row, OrderedDict())[impl] = sec
        counters.setdefault(row, OrderedDict())[impl] = extra
    cold_runs = OrderedDict()
    for row, impl, sec, extra in entries(cold_paths):
        cold_runs.setdefault(row, OrderedDict()).setdefault(impl, []).append(sec)
        counters.setdefault(row, OrderedDict()).setdefault(impl, extra)
    cold = OrderedDict((row, OrderedDict((impl, statistics.median(v)) for impl, v in impls.items()))
                       for row, impls in cold_runs.items())

    failed = []
    for row, impls in counters.items():
        for key in RESULTS:
            values = {impl: extra[key] for impl, extra in impls.items() if key in extra}
            if len(set(values.values())) > 1:
                failed.append("%s: the sides disagree on %s: %s" % (row, key, values))

    print("| row | zox warm | peers warm | zox / fastest warm | zox cold | peers cold | zox / fastest cold | counters |")
    print("|---|---|---|---|---|---|---|---|")
    for row in OrderedDict((r, 1) for r in list(warm) + list(cold)):
        w, c = warm.get(row, {}), cold.get(row, {})
        peers = lambda d: ", ".join("%s %s" % (k, fmt_time(v)) for k, v in d.items() if k != "zox") or "-"
        text = "; ".join("%s %s=%s" % (impl, k, ("%.4g" % v) if isinstance(v, float) else v)
                         for impl, extra in counters.get(row, {}).items() for k, v in extra.items())
        print("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
            row, fmt_time(w["zox"]) if "zox" in w else "-", peers(w), ratio(w),
            "%s (%d)" % (fmt_time(c["zox"]), len(cold_runs[row]["zox"])) if "zox" in c else "-",
            peers(c), ratio(c), text))
    for line in failed:
        print("bench: " + line, file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
