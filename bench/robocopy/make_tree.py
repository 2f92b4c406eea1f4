#!/usr/bin/env python3
"""Builds the benchmark trees: T1 (50,000 x 4 KiB in 500 folders), T2 (20 x 50 MiB),
T3 (a mixed tree of about 1 GiB), and M (a tree of N small files for the memory check)."""
import os
import random
import sys


def write(path, size, rng):
    with open(path, "wb") as out:
        remaining = size
        while remaining > 0:
            chunk = min(remaining, 4 * 1024 * 1024)
            out.write(rng.randbytes(chunk))
            remaining -= chunk


def t1(root, rng):
    for d in range(500):
        folder = os.path.join(root, f"d{d // 25:02}", f"s{d:03}")
        os.makedirs(folder, exist_ok=True)
        for f in range(100):
            write(os.path.join(folder, f"f{f:03}.dat"), 4096, rng)


def t2(root, rng):
    os.makedirs(root, exist_ok=True)
    for f in range(20):
        write(os.path.join(root, f"big{f:02}.bin"), 50 * 1024 * 1024, rng)


def t3(root, rng):
    total = 0
    limit = 1024 * 1024 * 1024
    index = 0
    while total < limit:
        depth = rng.randint(1, 4)
        folder = os.path.join(root, *[f"n{rng.randint(0, 7)}" for _ in range(depth)])
        os.makedirs(folder, exist_ok=True)
        roll = rng.random()
        if roll < 0.85:
            size = rng.randint(0, 64 * 1024)
        elif roll < 0.98:
            size = rng.randint(64 * 1024, 8 * 1024 * 1024)
        else:
            size = rng.randint(8 * 1024 * 1024, 96 * 1024 * 1024)
        size = min(size, limit - total)
        write(os.path.join(folder, f"file{index:06}.bin"), size, rng)
        total += size
        index += 1


def many(root, count):
    per_folder = 1000
    payload = b"x" * 100
    for d in range((count + per_folder - 1) // per_folder):
        folder = os.path.join(root, f"g{d // 100:03}", f"d{d:05}")
        os.makedirs(folder, exist_ok=True)
        for f in range(min(per_folder, count - d * per_folder)):
            with open(os.path.join(folder, f"f{f:04}"), "wb") as out:
                out.write(payload)


def main():
    kind, root = sys.argv[1], sys.argv[2]
    rng = random.Random(4)
    if kind == "T1":
        t1(root, rng)
    elif kind == "T2":
        t2(root, rng)
    elif kind == "T3":
        t3(root, rng)
    elif kind == "M":
        many(root, int(sys.argv[3]))
    else:
        raise SystemExit(f"unknown tree {kind}")


if __name__ == "__main__":
    main()
