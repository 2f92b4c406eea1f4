#!/usr/bin/env python3
"""Turns the hyperfine JSON files of run.sh into one markdown table of medians and ratios."""
import json
import os
import sys

LABELS = {
    "1-initial": "initial copy",
    "2-nochange": "no-change re-run",
    "3-changed1pct": "1% changed",
    "4-initial-2cores": "initial copy, 2 cores",
    "5-nochange-2cores": "no-change re-run, 2 cores",
}


def main():
    folder, cores, many, memory = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    print("# robocopy engine benchmark\n")
    print(f"Cores (nproc): {cores}. Warm cache, hyperfine medians in seconds. "
          "Ratio = the tool's median / robocopy /MT:8's median (above 1: robocopy is faster).\n")
    print("| location | tree | scenario | tool | median s | ratio |")
    print("|---|---|---|---|---|---|")
    for name in sorted(os.listdir(folder)):
        location, tree, number, *rest = name[:-5].split("-")
        scenario = LABELS.get("-".join([number] + rest), name)
        with open(os.path.join(folder, name)) as source:
            entries = json.load(source)["results"]
        reference = next(e["median"] for e in entries if e["command"] == "robocopy /MT:8")
        for entry in entries:
            ratio = entry["median"] / reference
            tool = entry["command"].replace("|", "\\|")
            print(f"| {location} | {tree} | {scenario} | {tool} | "
                  f"{entry['median']:.3f} | {ratio:.2f} |")
    if int(many) > 0:
        print(f"\n## Peak memory, {int(many):,} files (tmpfs)\n")
        print("| run | peak RSS MiB | seconds |")
        print("|---|---|---|")
        print(memory.rstrip("\n"))


if __name__ == "__main__":
    main()
