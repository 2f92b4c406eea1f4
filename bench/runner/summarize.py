"""Prints the runner benchmark's table from the raw results in the folder given."""
import json
import statistics
import sys
from pathlib import Path

LINES = 1_000_000

work = Path(sys.argv[1])
grep_count = int(sys.argv[2])
runs = [json.loads(line) for line in (work / "runner.jsonl").read_text().splitlines()]
whole = {r["command"]: r for r in json.loads((work / "hf.json").read_text())["results"]}


def median(values):
    return statistics.median(values)


grep_s = median(whole["producer | grep"]["times"])
cat_s = median(whole["producer | cat"]["times"])
runner_whole_s = median(whole["runner"]["times"])
runner_s = median(r["seconds"] for r in runs)
errors = {r["errors"] for r in runs}

print()
def cpu(name):
    """Mean CPU time (user + system) of a whole command, producer included, in ms."""
    return (whole[name]["user"] + whole[name]["system"]) * 1000


print("| measure | median | lines/s | vs grep | mean CPU, producer included |")
print("|---|---|---|---|---|")
print(f"| producer piped to cat (floor) | {cat_s * 1000:.0f} ms | {LINES / cat_s:,.0f} | "
      f"{cat_s / grep_s:.2f}x | {cpu('producer | cat'):.0f} ms |")
print(f"| producer piped to grep -c -i -F -f markers | {grep_s * 1000:.0f} ms | "
      f"{LINES / grep_s:,.0f} | 1.00x | {cpu('producer | grep'):.0f} ms |")
print(f"| runner, start of the run to its result | {runner_s * 1000:.0f} ms | "
      f"{LINES / runner_s:,.0f} | {runner_s / grep_s:.2f}x | |")
print(f"| runner, whole process (Qt start-up included) | {runner_whole_s * 1000:.0f} ms | "
      f"{LINES / runner_whole_s:,.0f} | {runner_whole_s / grep_s:.2f}x | "
      f"{cpu('runner'):.0f} ms |")
print()
p99 = [r["latency_p99_ms"] for r in runs]
worst = [r["latency_max_ms"] for r in runs]
print("| main-thread probe (5 ms timer) during the flood | value |")
print("|---|---|")
print(f"| p99 lateness, median of {len(runs)} runs | {median(p99):.2f} ms |")
print(f"| p99 lateness, worst run | {max(p99):.2f} ms |")
print(f"| largest single lateness | {max(worst):.2f} ms |")
print()
print(f"error entries: runner {sorted(errors)}, grep {grep_count}"
      + ("" if errors == {grep_count} else "  MISMATCH"))
