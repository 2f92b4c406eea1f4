#!/usr/bin/env bash
# Opening the main window with 1,000 jobs and a log of 100,000 entries, side by side with an
# empty data folder in the same run, medians and ratios: the time to the first paint with the
# jobs and settings loaded (the log loads on a worker meanwhile and is not waited for), the time
# until the log tab has painted with the whole log loaded, and peak memory. Then the paint of one
# screen of log rows (Google Benchmark).
# Usage (from the repository root, after a build): bench/window/run.sh [build-dir] [runs]
set -euo pipefail

build=${1:-build}
runs=${2:-9}
driver=$build/bench/WindowOpenDriver
paint=$build/bench/LogPaintBench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

mkdir -p "$work/empty"
QT_QPA_PLATFORM=offscreen "$driver" generate "$work/full" 1000 100000
for ((i = 0; i < runs; i++)); do
    "$driver" "$work/empty" >>"$work/empty.jsonl"
    "$driver" "$work/full" >>"$work/full.jsonl"
done

python3 - "$work/empty.jsonl" "$work/full.jsonl" <<'PY'
import json, statistics, sys
keys = ["first_paint_ms", "loaded_ms", "paint_ms", "log_filled_ms", "peak_kb"]
def medians(path):
    rows = [json.loads(line) for line in open(path)]
    return [statistics.median(r[key] for r in rows) for key in keys]
empty, full = medians(sys.argv[1]), medians(sys.argv[2])
print("medians | first paint (ms) | of which loading (ms) | window paint (ms) | log tab filled (ms) | peak memory (MiB)")
print("---|---|---|---|---|---")
for name, row in (("empty", empty), ("1,000 jobs, 100,000 log entries", full)):
    print(f"{name} | {row[0]:.1f} | {row[1]:.1f} | {row[2]:.1f} | {row[3]:.1f} | {row[4] / 1024:.1f}")
print("ratio | " + " | ".join(f"{f / e:.2f}x" if e else "-" for f, e in zip(full, empty)))
PY

"$paint" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
