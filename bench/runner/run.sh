#!/usr/bin/env bash
# The robocopy runner under a flood of output: 1,000,000 robocopy-style lines (1% error lines)
# read by the runner, side by side with `grep -c -i -F -f <markers>` over the same stream, and
# the lateness of a probe timer on the main thread meanwhile. Usage (from the repository root,
# after a build): bench/runner/run.sh [build-dir] [runs]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
runs=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
producer=$build/bench/FloodProducer
bench=$build/bench/RunnerFloodBench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The runner starts "robocopy" through the program search: here, the producer.
mkdir "$work/bin"
ln -s "$producer" "$work/bin/robocopy"
printf '%s\n' "ERROR " "ERROR :" "FAILED " "エラー " "エラー :" "失敗 " \
    "アクセスが拒否されました" "Access is denied" "Access denied" \
    "指定されたファイルが見つかりません" "The system cannot find the file" \
    "指定されたパスが見つかりません" "The system cannot find the path" \
    "ネットワーク パスが見つかりません" "The network path was not found" >"$work/markers"
export LC_ALL=C.UTF-8

grep_count=$("$producer" | grep -c -i -F -f "$work/markers" || true)
echo "lines: $("$producer" | wc -l), error lines found by grep: $grep_count"

echo "== in-process runs of the runner ($runs)"
for ((i = 0; i < runs; i++)); do
    "$bench" "$work/bin" >>"$work/runner.jsonl"
done

echo "== whole processes (hyperfine)"
hyperfine --style basic --ignore-failure --warmup 1 --runs "$runs" \
    --export-json "$work/hf.json" \
    -n "producer | cat" "$producer | cat >/dev/null" \
    -n "producer | grep" "$producer | grep -c -i -F -f $work/markers" \
    -n "runner" "$bench $work/bin" >/dev/null

python3 "$here/summarize.py" "$work" "$grep_count"
