#!/usr/bin/env python3
"""Runs sync_bench's BM_BesideVdirsyncer and prints its figures as a Markdown table.

Usage: beside_vdirsyncer.py PATH/TO/sync_bench   (build with -DLUMIRO_BUILD_BENCH=ON)
"""
import json
import subprocess
import sys
import tempfile

bench = sys.argv[1]
with tempfile.NamedTemporaryFile(suffix=".json") as out:
    subprocess.run([bench, "--benchmark_filter=BesideVdirsyncer", "--benchmark_out=" + out.name,
                    "--benchmark_out_format=json"], check=True, stdout=subprocess.DEVNULL)
    data = json.load(open(out.name, encoding="utf-8"))

print("| server | first sync: ours | vdirsyncer | idle sync: ours | requests | vdirsyncer |")
print("|---|---|---|---|---|---|")
for b in data["benchmarks"]:
    print("| %s (%d tasks) | %.0f ms | %.0f ms | %.0f ms | %d | %.0f ms |" % (
        b.get("label", "?"), b["pulled"], b["ours_first_ms"], b["vdirsyncer_first_ms"], b["ours_idle_ms"],
        b["idle_requests"], b["vdirsyncer_idle_ms"]))
