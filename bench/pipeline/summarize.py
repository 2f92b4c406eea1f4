#!/usr/bin/env python3
"""Prints the pipeline benchmark's table from the files run.sh leaves in its work folder."""
import json
import statistics
import sys

work = sys.argv[1]
print(f"{'tree':<8}{'shell median ms':>17}{'app median ms':>15}{'ratio':>8}{'added ms':>10}")
for tree in ("large", "small"):
    shell = json.load(open(f"{work}/shell-{tree}.json"))["results"][0]
    shell_ms = statistics.median(shell["times"]) * 1000
    app = json.loads(open(f"{work}/app-{tree}.json").read())
    app_ms = statistics.median(app["ms"])
    print(f"{tree:<8}{shell_ms:>17.1f}{app_ms:>15.1f}{app_ms / shell_ms:>8.3f}"
          f"{app_ms - shell_ms:>10.1f}   ({app['status']})")

queue = json.loads(open(f"{work}/queue.json").read())
ends = sorted(queue["endsMs"])
gaps = [b - a for a, b in zip(ends, ends[1:])]
bare = queue["bareTotalMs"] / queue["count"]
print(f"queue: {queue['count']} runs in {queue['totalMs']:.0f} ms, wrong statuses "
      f"{queue['wrongStatuses']}, log entries {queue['logEntries']}; median time per run "
      f"{statistics.median(gaps):.2f} ms against {bare:.2f} ms for a bare start of the same "
      f"program: overhead {statistics.median(gaps) - bare:.2f} ms per run")
