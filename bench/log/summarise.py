#!/usr/bin/env python3
"""Prints the table of run.sh: medians, ratios against Python's json module, peak memory."""
import json
import statistics
import sys
from pathlib import Path


def runs(path):
    merged = {}
    for line in path.read_text().splitlines():
        for name, values in json.loads(line).items():
            merged.setdefault(name, []).extend(values)
    return merged


def main():
    work = Path(sys.argv[1])
    cpp_load, py_load = runs(work / "cpp-load.jsonl"), runs(work / "py-load.jsonl")
    cpp_save, py_save = runs(work / "cpp-save.jsonl"), runs(work / "py-save.jsonl")
    med = statistics.median

    print("\n| in-process, median of runs | quillmere ms | python json ms | python / quillmere |")
    print("|---|---|---|---|")
    for name, ours, peer in (("load (read+parse+apply)", cpp_load["load"], py_load["load"]),
                             ("save (snapshot+serialise+write)", cpp_save["save"],
                              py_save["save"])):
        print(f"| {name} | {med(ours):.0f} | {med(peer):.0f} | {med(peer) / med(ours):.2f} |")
    for phase in sorted(k for k in {**cpp_load, **cpp_save} if "." in k):
        values = cpp_load.get(phase) or cpp_save.get(phase)
        print(f"| &nbsp; quillmere {phase} | {med(values):.0f} | | |")

    print("\n| whole process (hyperfine) | median ms | mean cpu s (user+sys) | python / this |")
    print("|---|---|---|---|")
    for file in ("hf-load.json", "hf-save.json"):
        peer, *ours = json.loads((work / file).read_text())["results"]
        for result in (peer, *ours):
            cpu = result["user"] + result["system"]
            ratio = peer["median"] / result["median"]
            print(f"| {result['command']} | {result['median'] * 1000:.0f} | {cpu:.2f} "
                  f"| {ratio:.2f} |")

    print("\n| peak memory | KiB |")
    print("|---|---|")
    for line in (work / "peak.txt").read_text().splitlines():
        name, _, kib = line.rpartition(" ")
        print(f"| {name} | {kib} |")

    print("\n| UI-thread benchmark, median | ms |")
    print("|---|---|")
    for bench in json.loads((work / "append.json").read_text())["benchmarks"]:
        if bench.get("aggregate_name") == "median":
            name = bench["run_name"].split("/")[0]
            print(f"| {name} | {bench['real_time']:.2f} |")
    print("Goal for appending a batch of 1,000 to a full log: under 16 ms (one frame).")


if __name__ == "__main__":
    main()
