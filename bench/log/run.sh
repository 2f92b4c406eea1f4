#!/usr/bin/env bash
# The log book's benchmarks, side by side with Python's json module on the same logs.json of
# 100,000 entries, plus the append of a batch to a full log. Usage (from the repository root,
# after a build): bench/log/run.sh [build-dir] [runs]
set -euo pipefail

build=${1:-build}
runs=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
driver=$build/bench/LogFileDriver
append=$build/bench/LogAppendBench
python=(python3 "$here/python_json.py")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

logs=$work/logs.json
"$driver" generate "$logs" 100000
echo "logs.json: $(stat -c %s "$logs") bytes, 100000 entries"

echo "== in-process runs ($runs each, alternating)"
for ((i = 0; i < runs; i++)); do
    "$driver" load "$logs" 1 >>"$work/cpp-load.jsonl"
    "${python[@]}" load "$logs" 1 >>"$work/py-load.jsonl"
    "$driver" save "$logs" "$work/cpp-copy.json" 1 >>"$work/cpp-save.jsonl"
    "${python[@]}" save "$logs" "$work/py-copy.json" 1 >>"$work/py-save.jsonl"
done

"$driver" load-phases "$logs" "$runs" >>"$work/cpp-load.jsonl"
"$driver" save-phases "$logs" "$work/cpp-copy.json" "$runs" >>"$work/cpp-save.jsonl"

echo "== whole processes (hyperfine)"
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/hf-load.json" \
    -n "python load" "${python[*]} load $logs 1" \
    -n "quillmere load" "$driver load $logs 1" >/dev/null
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/hf-save.json" \
    -n "python load+save" "${python[*]} save $logs $work/py-copy.json 1" \
    -n "quillmere load+save" "$driver save $logs $work/cpp-copy.json 1" >/dev/null

echo "== peak memory (/usr/bin/time -v)"
peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}'; }
{
    echo "quillmere load $(peak "$driver" load "$logs" 1)"
    echo "python load $(peak "${python[@]}" load "$logs" 1)"
    echo "quillmere load+save $(peak "$driver" save "$logs" "$work/cpp-copy.json" 1)"
    echo "python load+save $(peak "${python[@]}" save "$logs" "$work/py-copy.json" 1)"
} >"$work/peak.txt"

echo "== append a batch of 1,000 to a full log (Google Benchmark)"
"$append" --benchmark_report_aggregates_only=true --benchmark_format=json \
    --benchmark_out="$work/append.json" --benchmark_out_format=json >/dev/null

python3 "$here/summarise.py" "$work"
