#!/usr/bin/env python3
"""Compares two builds of the robocopy engine (before and after a change) with rsync -a as the
peer, on the trees T1 (50,000 x 4 KiB) and T2 (20 x 50 MiB): initial copy and no-change
re-run of /E /MT:8, on tmpfs, and on a disk with and without a trailing sync (which is what
puts a copy on the disk; `sync -f`, so that only the destination's file system is flushed).

Each row is measured in rounds: one hyperfine call per round with one run of each command, in
the opposite order every other round, so that the two builds and the peer meet the same load of
a shared machine. Prints a markdown table of medians over the rounds and the ratios.

    bench/robocopy/compare.py <before robocopy> <after robocopy> [rounds]

Settings: BENCH_TREES (default "T1 T2"), BENCH_LOCATIONS ("tmpfs disk"), BENCH_DISK_DIR
(/var/tmp; a file system of its own, such as a loop-mounted ext4 image, gives steadier rows),
BENCH_TMPFS_DIR (/dev/shm).
"""
import json
import os
import shlex
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
QUIET = "/NP /NJH /NJS /NFL /NDL /R:0 /W:0"


def commands(binaries, src, dst, trailing_sync):
    """The hyperfine commands of one row, by name."""
    result = {}
    for name, binary in binaries.items():
        # robocopy's exit codes below 8 are success.
        result[name] = (f"{shlex.quote(binary)} {src} {dst} /E /MT:8 {QUIET} "
                        "|| [ $? -lt 8 ]")
    result["rsync -a"] = f"rsync -a {src}/ {dst}/"
    if trailing_sync:
        result = {name: f"{{ {command}; }} && sync -f {dst}" for name, command in result.items()}
    return result


def measure(row_commands, prepare, rounds, scratch):
    times = {name: [] for name in row_commands}
    names = list(row_commands)
    for round_number in range(rounds):
        order = names if round_number % 2 == 0 else names[::-1]
        arguments = ["hyperfine", "--style", "none", "--runs", "1", "--export-json", scratch]
        if prepare:
            arguments += ["--prepare", prepare]
        for name in order:
            arguments += ["-n", name, row_commands[name]]
        subprocess.run(arguments, check=True)
        with open(scratch) as exported:
            for result in json.load(exported)["results"]:
                times[result["command"]] += result["times"]
    return {name: statistics.median(values) for name, values in times.items()}


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    binaries = {"before": os.path.abspath(sys.argv[1]), "after": os.path.abspath(sys.argv[2])}
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    trees = os.environ.get("BENCH_TREES", "T1 T2").split()
    places = {
        "disk": os.environ.get("BENCH_DISK_DIR", "/var/tmp"),
        "tmpfs": os.environ.get("BENCH_TMPFS_DIR", "/dev/shm"),
    }
    rows = []
    for location in os.environ.get("BENCH_LOCATIONS", "tmpfs disk").split():
        for tree in trees:
            base = tempfile.mkdtemp(prefix="robocopy-compare.", dir=places[location])
            try:
                src, dst = os.path.join(base, "src"), os.path.join(base, "dst")
                scratch = os.path.join(base, "hyperfine.json")
                subprocess.run([sys.executable, os.path.join(HERE, "make_tree.py"), tree, src],
                               check=True)
                subprocess.run(["sync", "-f", base], check=True)
                for kind in ("initial", "no change"):
                    # A no-change run finds the copy made by the run before it.
                    prepare = f"rm -rf {dst} && sync -f {base}" if kind == "initial" else ""
                    if kind == "no change":
                        subprocess.run(["rsync", "-a", f"{src}/", f"{dst}/"], check=True)
                        subprocess.run(["sync", "-f", base], check=True)
                    # A sync puts nothing of tmpfs anywhere: those rows would time other work.
                    for synced in (False, True) if location == "disk" else (False,):
                        medians = measure(commands(binaries, src, dst, synced), prepare, rounds,
                                          scratch)
                        rows.append((location, tree, kind, "yes" if synced else "no", medians))
                        print(rows[-1], file=sys.stderr)
            finally:
                subprocess.run(["rm", "-rf", base], check=True)
    print(f"Medians of {rounds} interleaved rounds, in seconds; /E /MT:8.\n")
    print("| location | tree | run | sync | before | after | after/before | rsync -a "
          "| before/rsync | after/rsync |")
    print("|---|---|---|---|---:|---:|---:|---:|---:|---:|")
    for location, tree, kind, synced, m in rows:
        before, after, peer = m["before"], m["after"], m["rsync -a"]
        print(f"| {location} | {tree} | {kind} | {synced} | {before:.3f} | {after:.3f} "
              f"| {after / before:.2f} | {peer:.3f} | {before / peer:.2f} | {after / peer:.2f} |")


if __name__ == "__main__":
    main()
