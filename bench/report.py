#!/usr/bin/env python3
"""Turns the benchmark output into docs/PERFORMANCE.md (medians and ratios)."""
import json
import platform
import subprocess
import sys
from collections import defaultdict

store_json, window_md = sys.argv[1], sys.argv[2]
with open(store_json, encoding="utf-8") as f:
    data = json.load(f)

medians = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name = b["run_name"]  # operation/Variant/size
    op, variant, size = name.split("/")
    medians[(op, int(size), variant)] = b["real_time"]  # milliseconds

def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"

sqlite_version = subprocess.run(["sqlite3", "--version"], capture_output=True, text=True).stdout.split(" ")[0] \
    if subprocess.run(["which", "sqlite3"], capture_output=True).returncode == 0 else "?"

print("# Performance\n")
print("Measured by `scripts/bench` (Release build). Machine: %s, %s cores; %s; SQLite %s.\n"
      % (cpu_model(), data["context"].get("num_cpus", "?"), platform.platform(), sqlite_version))
print("## Store operations beside raw SQLite\n")
print("Medians of 5 repetitions, milliseconds. *Fresh*: the same SQL through the plain C API, opening a connection "
      "with the same pragmas, running, closing (the store's own rule: one connection per operation). *Open*: the same "
      "SQL on a connection that is already open. Every baseline reads every column of every row.\n")
print("| operation | tasks | ours | fresh | open | ours / fresh | ours / open |")
print("|---|---:|---:|---:|---:|---:|---:|")
ops = sorted({(op, size) for (op, size, _v) in medians}, key=lambda k: (k[0], k[1]))
for op, size in ops:
    ours = medians.get((op, size, "Ours"))
    fresh = medians.get((op, size, "Baseline_Fresh"))
    open_ = medians.get((op, size, "Baseline_Open"))
    fmt = lambda v: "%.2f" % v if v is not None else "–"
    ratio = lambda a, b: "%.2f" % (a / b) if a is not None and b else "–"
    print("| %s | %d | %s | %s | %s | %s | %s |" % (op, size, fmt(ours), fmt(fresh), fmt(open_),
                                                    ratio(ours, fresh), ratio(ours, open_)))
print("\n## The window, offscreen\n")
print("Medians over 5 runs (3 at 300,000 tasks); each run is a new process on a copy of the demo database. "
      "`start_to_dashboard_ms` is measured by the parent from starting the process to the dashboard shown; the rest "
      "inside the process. `store_*` are the store calls alone, for comparison.\n")
with open(window_md, encoding="utf-8") as f:
    print(f.read())
