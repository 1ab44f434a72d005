#!/usr/bin/env python3
"""Turns the benchmark output into docs/PERFORMANCE.md (medians and ratios)."""
import json
import platform
import subprocess
import sys
from collections import defaultdict

store_json, window_md, findings_md = sys.argv[1], sys.argv[2], sys.argv[3]
with open(store_json, encoding="utf-8") as f:
    data = json.load(f)

# Each benchmark is "operation/size"; its counters hold each side's mean
# time (ours_ms, fresh_ms, open_ms) and the ratios taken within a repetition.
# The median over the repetitions is kept for each.
medians = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    op, size = b["run_name"].split("/")
    for counter in ("ours_ms", "fresh_ms", "open_ms", "ours_per_fresh", "ours_per_open"):
        if counter in b:
            medians[(op, int(size), counter)] = b[counter]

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
print("Medians of 9 repetitions, milliseconds. Within a repetition ours and the baselines run in turn, each "
      "iteration in the next of all the orders of the three, and each ratio is taken within a repetition before the median, so a "
      "slower spell of this shared machine falls on all sides alike; the repetitions of all benchmarks run in one "
      "shuffled order. *Fresh*: the same SQL through the plain C API, opening a connection "
      "with the same pragmas, running, closing (the store's own rule: one connection per operation). *Open*: the same "
      "SQL on a connection that is already open. Every baseline reads every column of every row.\n")
print("| operation | tasks | ours | fresh | open | ours / fresh | ours / open |")
print("|---|---:|---:|---:|---:|---:|---:|")
ops = sorted({(op, size) for (op, size, _v) in medians}, key=lambda k: (k[0], k[1]))
for op, size in ops:
    value = lambda counter: medians.get((op, size, counter))
    fmt = lambda v: "%.2f" % v if v is not None else "–"
    print("| %s | %d | %s | %s | %s | %s | %s |" % (op, size, fmt(value("ours_ms")), fmt(value("fresh_ms")),
                                                    fmt(value("open_ms")), fmt(value("ours_per_fresh")),
                                                    fmt(value("ours_per_open"))))
print("\n## The window, offscreen\n")
print("Medians over 9 runs (3 at 300,000 tasks); each run is a new process on a copy of the demo database. "
      "`start_to_dashboard_ms` is measured by the parent from starting the process to the dashboard shown; the rest "
      "inside the process. `store_*` are the store calls alone, for comparison.\n")
with open(window_md, encoding="utf-8") as f:
    window_text = f.read()
print(window_text)

window = {}
for line in window_text.splitlines():
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    if len(cells) == 3 and cells[0].isdigit():
        window[(int(cells[0]), cells[1])] = float(cells[2])

print("## Goals\n")
print("| goal | measured | met |")
print("|---|---:|:---:|")

def goal(text, value, limit, unit):
    if value is None:
        print("| %s | – | – |" % text)
    else:
        print("| %s | %.2f %s | %s |" % (text, value, unit, "yes" if value < limit else "**no**"))

misses = []
for op, size in ops:
    ratio = medians.get((op, size, "ours_per_fresh"))
    if ratio is not None and ratio > 1.15:
        misses.append("%s at %d (%.2f)" % (op, size, ratio))
print("| every store operation: ours / fresh at most 1.15 | %s | %s |"
      % ("; ".join(misses) if misses else "all within", "**no**" if misses else "yes"))
goal("300,000 tasks: process start to dashboard shown under 2 s", window.get((300000, "start_to_dashboard_ms")), 2000, "ms")
goal("300,000 tasks: filling the tasks table, own work under 100 ms",
     window.get((300000, "tasks_view_own_work_ms")), 100, "ms")
goal("300,000 tasks: showing search results, own work under 100 ms",
     window.get((300000, "search_own_work_ms")), 100, "ms")
goal("300,000 tasks: rebuilding the calendar month, own work under 100 ms",
     window.get((300000, "calendar_own_work_ms")), 100, "ms")
goal("300,000 tasks: a row selection with its details under 50 ms", window.get((300000, "row_selection_ms")), 50, "ms")
goal("300,000 tasks: peak memory with the tasks view filled under 300 MB",
     window.get((300000, "peak_rss_mb_tasks_filled")), 300, "MB")
goal("generate_all of 3,000 tasks under 200 ms", medians.get(("generate_all", 3000, "ours_ms")), 200, "ms")
goal("3,000 tasks: process start to dashboard shown under 150 ms", window.get((3000, "start_to_dashboard_ms")), 150, "ms")
print("\n*Own work*: for the tasks table and the search results, the time from handing the view rows already read "
      "to the table painted (the previous list released on the way); for the calendar, the month step less the same "
      "month query timed alone just before it. Timings at 300,000 tasks vary by about ±20 % between runs on this "
      "shared machine.\n")

with open(findings_md, encoding="utf-8") as f:
    print(f.read())
