#!/usr/bin/env python3
"""The peer of LogFileDriver: loads and dumps the same logs.json with Python's json module and
prints the times of each run as JSON, in the driver's form."""
import json
import sys
import time


def load(path):
    with open(path, "rb") as file:
        return json.loads(file.read())


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    times = {}
    if mode == "load" and len(sys.argv) == 4:
        for _ in range(int(sys.argv[3])):
            start = time.perf_counter()
            entries = load(sys.argv[2])
            times.setdefault("load", []).append((time.perf_counter() - start) * 1000)
            if not entries:
                return 1
    elif mode == "save" and len(sys.argv) == 5:
        entries = load(sys.argv[2])
        for _ in range(int(sys.argv[4])):
            start = time.perf_counter()
            text = json.dumps(entries, separators=(",", ":"))
            with open(sys.argv[3], "w", encoding="utf-8") as file:
                file.write(text)
            times.setdefault("save", []).append((time.perf_counter() - start) * 1000)
    else:
        print("usage: python_json.py load <file> <runs> | save <file> <copy> <runs>",
              file=sys.stderr)
        return 2
    print(json.dumps(times))
    return 0


if __name__ == "__main__":
    sys.exit(main())
