#!/usr/bin/env python3
"""Turns the benchmark output into docs/PERFORMANCE.md: medians, ratios, the
first call of a new process, the window's times and the goals met or not."""
import json
import os
import platform
import re
import subprocess
import sys

store_json, cold_json, window_md, findings_md = sys.argv[1:5]
# Optional: our own export of the largest demo written and read back, and
# start-up paired against an older build (either file may be empty).
calendar_txt = sys.argv[5] if len(sys.argv) > 5 else None
pairs_txt = sys.argv[6] if len(sys.argv) > 6 else None


def lines_of(path):
    if not path:
        return []
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


# "calendar_file export/300000: 7 runs, median 5470 ms, max 6350 ms; peak median 66 MB, max 66 MB; 300000 tasks"
calendar_file = {}
for line in lines_of(calendar_txt):
    found = re.match(r"calendar_file (\w+)/(\d+): (\d+) runs, median (\d+) ms, max (\d+) ms; "
                     r"peak median (\d+) MB, max (\d+) MB; (\d+) tasks", line)
    if found:
        side, size, runs, ms, max_ms, peak, max_peak, tasks = found.groups()
        calendar_file[side] = {"size": int(size), "runs": int(runs), "ms": float(ms), "max_ms": float(max_ms),
                               "peak": float(peak), "max_peak": float(max_peak), "tasks": int(tasks)}
# "tasks 300000, 9 pairs: this build 673.2 ms (max 696.3), other 1927.4 ms (max 2155.4) (medians),
#  this / other 0.351 (median of pairs, min 0.310, max 0.354)"
pairs = {}
for line in lines_of(pairs_txt):
    found = re.match(r"tasks (\d+), (\d+) pairs: this build ([\d.]+) ms \(max ([\d.]+)\), other ([\d.]+) ms "
                     r"\(max ([\d.]+)\) \(medians\), this / other ([\d.]+) \(median of pairs, min ([\d.]+), "
                     r"max ([\d.]+)\)", line)
    if found:
        size, count, ours, ours_max, other, other_max, ratio, low, high = found.groups()
        pairs[int(size)] = {"pairs": int(count), "ours": float(ours), "ours_max": float(ours_max),
                            "other": float(other), "other_max": float(other_max), "ratio": float(ratio),
                            "low": float(low), "high": float(high)}
with open(store_json, encoding="utf-8") as f:
    data = json.load(f)
with open(cold_json, encoding="utf-8") as f:
    cold = {(c["name"], c["size"]): c for c in json.load(f)}

# Each benchmark is "operation/size"; its counters hold each side's mean time
# (ours_ms, plain_ms, open_ms) and the ratios taken within a repetition. The
# median over the repetitions is kept for each, and the slowest repetition
# beside it: a spike in one run of seven does not move a median.
COUNTERS = ("ours_ms", "plain_ms", "open_ms", "ours_per_plain", "ours_per_open")
# Undo and redo of one recorded action, and the same changeset applied plainly.
UNDO_COUNTERS = ("undo_ms", "redo_ms", "plain_undo_ms", "plain_redo_ms", "changes")
medians = {}
maxima = {}
repetitions = {}
for b in data["benchmarks"]:
    op, size = b["run_name"].split("/")
    if b.get("aggregate_name") == "median":
        for counter in COUNTERS + UNDO_COUNTERS:
            if counter in b:
                medians[(op, int(size), counter)] = b[counter]
    elif b.get("run_type") == "iteration":
        repetitions[(op, int(size))] = repetitions.get((op, int(size)), 0) + 1
        for counter in COUNTERS + UNDO_COUNTERS:
            if counter in b:
                key = (op, int(size), counter)
                maxima[key] = max(maxima.get(key, b[counter]), b[counter])


def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def sqlite_version():
    try:
        return subprocess.run(["sqlite3", "--version"], capture_output=True, text=True).stdout.split(" ")[0]
    except OSError:
        return "?"


def fmt(v):
    return "%.2f" % v if v is not None else "–"


# The calendar files have no plain side; they get a table of their own.
CALENDAR_OPS = ("calendar_export", "calendar_import")
LINE_OPS = ("calendar_long_line",)
ops = sorted({(op, size) for (op, size, c) in medians
              if c in COUNTERS and op not in CALENDAR_OPS + LINE_OPS})
undo_ops = sorted({(op, size) for (op, size, c) in medians if c in UNDO_COUNTERS})
reps = sorted({n for n in repetitions.values()})

print("# Performance\n")
pinned = os.environ.get("LUMIRO_BENCH_CORES")
print("Measured by `scripts/bench` (Release build). Machine: %s, %s cores%s; %s; SQLite %s.\n"
      % (cpu_model(), data["context"].get("num_cpus", "?"),
         ", every measure pinned to cores %s" % pinned if pinned else "", platform.platform(), sqlite_version()))

print("## Store operations beside the plain statements\n")
print("Medians over %s repetitions, milliseconds, and the slowest repetition of each side (*max*). *Plain*: the statements the operation describes, written as "
      "directly as SQLite allows (one select with its joins, filter, order and `LIMIT … OFFSET`; an insert of the "
      "task and one of its history row in a transaction; the counts as `COUNT(*)`), on the same data, each run "
      "opening its own connection with SQLite's defaults plus a busy timeout and foreign keys, and closing it. "
      "The store opens one connection per operation by design, so the plain side pays an opening too; the "
      "store's own settings (a memory map for whole lists) are not copied, so they count in ours / plain. "
      "*Open*: the same plain statements on a connection already open: ours / open is what a connection per "
      "operation costs on top. Within a repetition the sides run in turn, each iteration in the next of all "
      "their orders, carried on across repetitions; each ratio is taken within a repetition before the median. "
      "The search cases look for `dokument` (about 6 %% of the tasks), *broad_third* for `napomene` (nearly "
      "every task) at a third of its length. *create_backup*'s plain side is a byte copy of the file and one "
      "sync; ours also checks the copy (`quick_check`) and places and rotates it.\n"
      % ("/".join(str(r) for r in reps) if reps else "?"))
print("| operation | tasks | ours | ours max | plain | plain max | open | ours / plain | ours / open |")
print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
for op, size in ops:
    value = lambda counter: medians.get((op, size, counter))
    peak = lambda counter: maxima.get((op, size, counter))
    print("| %s | %d | %s | %s | %s | %s | %s | %s | %s |" % (
        op, size, fmt(value("ours_ms")), fmt(peak("ours_ms")), fmt(value("plain_ms")), fmt(peak("plain_ms")),
        fmt(value("open_ms")), fmt(value("ours_per_plain")), fmt(value("ours_per_open"))))

print("\n## Calendar files\n")
print("Every demo task written as a VTODO by `export_calendar` (rules, reminders, our own properties), and that "
      "file read into an empty database by `preview_import` and `apply_import` (one transaction, the database "
      "opened first); medians, milliseconds. No plain side: SQLite has no statement that writes iCalendar.\n")
print("| operation | tasks | ours |")
print("|---|---:|---:|")
for op in CALENDAR_OPS:
    for size in sorted({size for (o, size, _c) in medians if o == op}):
        print("| %s | %d | %s |" % (op, size, fmt(medians.get((op, size, "ours_ms")))))

print("\n## One long line\n")
print("A calendar of one entry whose description is one line of so many MB, read by `preview_import` (the entry "
      "is skipped as too long); medians, milliseconds. The time grows with the line's length, not its square.\n")
print("| MB | ours |")
print("|---:|---:|")
for size in sorted({size for (o, size, _c) in medians if o == "calendar_long_line"}):
    print("| %d | %s |" % (size, fmt(medians.get(("calendar_long_line", size, "ours_ms")))))

print("\n## The first call in a new process\n")
print("Each figure is one call in a process of its own, started for it (the file not yet read by that process; "
      "the system's file cache is warm), ours and plain in turn, each side's time running from before it opens "
      "the file (ours: making the store as the program does at start) to after it has closed it; medians and "
      "the slowest run of the runs, the ratio per pair.\n")
print("| operation | tasks | runs | ours | ours max | plain | plain max | ours / plain |")
print("|---|---:|---:|---:|---:|---:|---:|---:|")
for (name, size), c in sorted(cold.items()):
    print("| %s | %d | %d | %s | %s | %s | %s | %s |" % (
        name, size, c["runs"], fmt(c["ours_ms"]), fmt(c.get("ours_max_ms")), fmt(c["plain_ms"]),
        fmt(c.get("plain_max_ms")), fmt(c["ours_per_plain"])))

print("\n## Undo and redo of one action\n")
print("Medians, milliseconds. One action is recorded once on a private copy of the demo database, then each "
      "iteration undoes and redoes it through the store (*undo*, *redo*: a connection of its own, the "
      "changeset applied in one transaction, the references of the rows it reaches checked before and after). "
      "*Plain*: the same changeset applied on a connection of its own with foreign keys off and nothing "
      "checked. *Changes*: the rows the changeset holds.\n")
print("| action | tasks | changes | undo | redo | plain undo | plain redo |")
print("|---|---:|---:|---:|---:|---:|---:|")
for op, size in undo_ops:
    value = lambda counter: medians.get((op, size, counter))
    print("| %s | %d | %s | %s | %s | %s | %s |" % (op, size, "%d" % value("changes") if value("changes") else "–",
                                                    fmt(value("undo_ms")), fmt(value("redo_ms")),
                                                    fmt(value("plain_undo_ms")), fmt(value("plain_redo_ms"))))

print("\n## The window, offscreen\n")
print("Each run is a new process on a fresh copy of the demo database, driven only as a user would: widgets "
      "found by object name, mouse clicks and keys. Each time runs from the action to the end of the first paint "
      "of the tasks table showing the rows it should (its row count checked against the store afterwards, "
      "`counts_hold`), with nothing of that list read before in the process: `tasks_view_switch_ms` (a click on "
      "the sidebar entry), `scroll_to_end_ms` (Ctrl+End in the table), `filter_change_ms` (the status box moved "
      "to open tasks with the arrow key), `after_save_ms` (a click on Save in the new-task dialog, less the time "
      "its confirmation waits for the user), `search_last_key_to_results_ms` (from the last key of `dokument`, "
      "typed a key per 200 ms, to the first screen with the final query's count and first tasks in order). `search_keystroke_blocked_ms` is the longest the "
      "window did not answer (the longest gap of a 1 ms timer) from the first key until the results stood still "
      "for a second. `peak_rss_mb` is the process's peak over the whole run (`ru_maxrss` at its end). "
      "`start_to_dashboard_ms` is measured by the parent from starting the process to the dashboard painted.\n")
with open(window_md, encoding="utf-8") as f:
    window_text = f.read()
print(window_text)

window = {}
for line in window_text.splitlines():
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    if len(cells) == 6 and cells[0].isdigit():
        window[(int(cells[0]), cells[1])] = {"median": float(cells[2]), "max": float(cells[4])}

print("## Goals\n")
print("| goal | measured | met |")
print("|---|---:|:---:|")


def goal(text, value, limit, unit):
    if value is None:
        print("| %s | not measured | **no** |" % text)
    else:
        shown = ("%.2f" if unit == "×" else "%.1f") % value
        print("| %s | %s %s | %s |" % (text, shown, unit, "yes" if value < limit else "**no**"))


def w(size, name, which="median"):
    entry = window.get((size, name))
    return entry[which] if entry else None


goal("300,000 tasks: switching to the tasks view, first screen under 100 ms (median)",
     w(300000, "tasks_view_switch_ms"), 100, "ms")
goal("300,000 tasks: a filter change, first screen under 100 ms (median)", w(300000, "filter_change_ms"), 100, "ms")
goal("300,000 tasks: after a save, first screen under 100 ms (median)", w(300000, "after_save_ms"), 100, "ms")
goal("300,000 tasks: scrolling to the end under 100 ms (median)", w(300000, "scroll_to_end_ms"), 100, "ms")
goal("300,000 tasks: a search keystroke never blocks the window over 50 ms (worst run)",
     w(300000, "search_keystroke_blocked_ms", "max"), 50, "ms")
goal("300,000 tasks: the results' first screen under 200 ms after the last key (median)",
     w(300000, "search_last_key_to_results_ms"), 200, "ms")
goal("300,000 tasks: `add_task` under 10 ms (median)", medians.get(("add_task", 300000, "ours_ms")), 10, "ms")
goal("300,000 tasks: `get_due_reminders` under 50 ms (median)",
     medians.get(("get_due_reminders", 300000, "ours_ms")), 50, "ms")
goal("30,000 tasks: a calendar file of every task written under 1 s (median)",
     medians.get(("calendar_export", 30000, "ours_ms")), 1000, "ms")
goal("30,000 tasks: that file read into an empty database under 3 s (median)",
     medians.get(("calendar_import", 30000, "ours_ms")), 3000, "ms")
line_5, line_20 = (medians.get(("calendar_long_line", mb, "ours_ms")) for mb in (5, 20))
goal("A calendar line of 20 MB read in under 6 times the time of one of 5 MB (linear: 4)",
     line_20 / line_5 if line_5 and line_20 else None, 6, "×")
goal("A calendar line of 20 MB read under 1 s (median)", line_20, 1000, "ms")
goal("300,000 tasks: peak memory over the whole window run under 120 MB (worst run)",
     w(300000, "peak_rss_mb", "max"), 120, "MB")
goal("300,000 tasks: process start to dashboard under 0.7 s (median)", w(300000, "start_to_dashboard_ms"), 700, "ms")
if 300000 in pairs:
    goal("300,000 tasks: process start to dashboard under 0.7 s, paired against the older build (median)",
         pairs[300000]["ours"], 700, "ms")
goal("3,000 tasks: process start to dashboard under 150 ms (median)", w(3000, "start_to_dashboard_ms"), 150, "ms")
if 3000 in pairs:
    goal("3,000 tasks: process start to dashboard no slower than the older build (median of the pair ratios)",
         pairs[3000]["ratio"], 1.0 + 1e-9, "×")
else:
    print("| 3,000 tasks: process start to dashboard no slower than the older build | not paired "
          "(`LUMIRO_BENCH_OLD`) | **no** |")
export, read_back = calendar_file.get("export"), calendar_file.get("import")
goal("300,000 tasks: every task written to a calendar file under 6 s (median)",
     export["ms"] if export else None, 6000, "ms")
goal("300,000 tasks: that export's peak memory under 120 MB (worst run)",
     export["max_peak"] if export else None, 120, "MB")
whole = export and read_back and read_back["tasks"] == export["tasks"] == export["size"]
print("| 300,000 tasks: our own export read back, whole | %s | %s |" % (
    "%d of %d tasks" % (read_back["tasks"], export["tasks"]) if export and read_back else "not measured",
    "yes" if whole else "**no**"))
undo_times = [medians.get((op, size, c)) for op, size in undo_ops if size == 30000 for c in ("undo_ms", "redo_ms")]
goal("30,000 tasks: undo and redo of one action, each under 50 ms (median, slowest action)",
     max(undo_times) if undo_times and None not in undo_times else None, 50, "ms")
for size in (3000, 30000):
    misses = []
    for op, s in ops:
        ratio = medians.get((op, s, "ours_per_plain"))
        if s == size and ratio is not None and ratio > 1.15:
            misses.append("%s (%.2f)" % (op, ratio))
    print("| %s tasks: every store operation within 1.15 × the plain statements | %s | %s |"
          % ("{:,}".format(size), "; ".join(misses) if misses else "all within", "**no**" if misses else "yes"))
print("\nTimings at 300,000 tasks vary by about ±20 % between runs on this shared machine.\n")

print("## Comparing two builds\n")
print("Start-up of two builds, paired: build both with `-DLUMIRO_BUILD_BENCH=ON`, then run "
      "`build-bench/bench/window_bench --pair OTHER/bench/window_bench [TASKS [RUNS]]` (defaults 3,000 tasks, "
      "9 pairs). It starts the two in turn (A B, then B A) on fresh copies of the same demo database and "
      "prints the medians and the median of the per-pair ratios, so a slower spell of the machine falls on "
      "both. Any window_bench that takes `--child FOLDER --start-only` can be the other side. The whole "
      "process can be paired the same way with `/usr/bin/time -v` around `window_bench --child FOLDER "
      "--start-only` of each build, run in turn.\n")

if pairs:
    print("Measured by `scripts/bench` with `LUMIRO_BENCH_OLD` set: process start to the dashboard painted, "
          "this build's `lumiro` against the older build, milliseconds.\n")
    print("| tasks | pairs | this build | max | older build | max | this / older (median) | range |")
    print("|---:|---:|---:|---:|---:|---:|---:|---|")
    for size, p in sorted(pairs.items()):
        print("| %d | %d | %.0f | %.0f | %.0f | %.0f | %.2f | %.2f–%.2f |" % (
            size, p["pairs"], p["ours"], p["ours_max"], p["other"], p["other_max"], p["ratio"], p["low"],
            p["high"]))
    print()

if calendar_file:
    print("## A calendar file of every task\n")
    print("Our own export of the largest demo database (`store_bench --calendar-file`), each run a process of "
          "its own: *export* writes every task to a file, *import* reads that file into an empty database. "
          "Milliseconds and the process's peak memory.\n")
    print("| side | tasks | runs | median | max | peak median (MB) | peak max (MB) | tasks written or read |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for side in ("export", "import"):
        c = calendar_file.get(side)
        if c:
            print("| %s | %d | %d | %.0f | %.0f | %.0f | %.0f | %d |" % (
                side, c["size"], c["runs"], c["ms"], c["max_ms"], c["peak"], c["max_peak"], c["tasks"]))
    print()

with open(findings_md, encoding="utf-8") as f:
    print(f.read())
