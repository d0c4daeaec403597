#!/usr/bin/env python3
"""Prints one table from Google Benchmark JSON files: a line per ROW with the time
of each IMPL (benchmark names are ROW/IMPL) and the ratio of zox to the fastest
peer (below 1.0: zox is faster). User counters are shown beside the times."""
import json
import re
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


def fmt_time(sec):
    for unit, k in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if sec >= k:
            return "%.3g %s" % (sec / k, unit)
    return "%.3g ns" % (sec / 1e-9)


def main(paths):
    rows = OrderedDict()
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            name = RUN_SUFFIX.sub("", b.get("run_name", b["name"]))
            if "/" not in name:
                continue
            row, impl = name.rsplit("/", 1)
            sec = b["real_time"] * UNIT[b.get("time_unit", "ns")]
            extra = {k: v for k, v in b.items() if k not in SKIP and isinstance(v, (int, float))}
            rows.setdefault(row, OrderedDict())[impl] = (sec, extra)
    print("| row | zox | peers | zox / fastest peer | counters |")
    print("|---|---|---|---|---|")
    for row, impls in rows.items():
        zox = impls.get("zox")
        peers = [(k, v) for k, v in impls.items() if k != "zox"]
        peer_txt = ", ".join("%s %s" % (k, fmt_time(v[0])) for k, v in peers) or "-"
        ratio = "-"
        if zox and peers:
            ratio = "%.2f" % (zox[0] / min(v[0] for _, v in peers))
        counters = "; ".join(
            "%s %s=%s" % (impl, k, ("%.4g" % v) if isinstance(v, float) else v)
            for impl, (_, extra) in impls.items() for k, v in extra.items())
        print("| %s | %s | %s | %s | %s |" % (row, fmt_time(zox[0]) if zox else "-",
                                             peer_txt, ratio, counters or ""))


if __name__ == "__main__":
    main(sys.argv[1:])
