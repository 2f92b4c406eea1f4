#!/usr/bin/env bash
# A job run through the app against the same robocopy command line from the shell, on a no-change
# tree of 50,000 files and on a 100-file tree; then 200 fast runs queued at once. Usage (from the
# repository root, after a build): bench/pipeline/run.sh [build-dir] [runs]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
runs=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
bench=$build/bench/PipelineBench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen

# The app puts its own folder first on the program search; so does this script.
export PATH="$build/bin:$PATH"
python3 - "$work" <<'PY'
import os, sys
root = sys.argv[1]
for name, folders, per in (("large", 500, 100), ("small", 4, 25)):
    for d in range(folders):
        folder = os.path.join(root, name, f"d{d:03}")
        os.makedirs(folder, exist_ok=True)
        for f in range(per):
            with open(os.path.join(folder, f"f{f:03}.txt"), "wb") as out:
                out.write(os.urandom(256))
PY

for tree in large small; do
    src=$work/$tree dst=$work/$tree-copy
    # Copied once first, so every measured run finds nothing to do.
    robocopy "$src" "$dst" /E /NP /NJH /NJS /TEE >/dev/null || true
    hyperfine --style none --ignore-failure --warmup 2 --runs "$runs" \
        --export-json "$work/shell-$tree.json" \
        "robocopy \"$src\" \"$dst\" /E /NP /NJH /NJS /TEE >/dev/null" >/dev/null
    "$bench" run "$work/data-$tree" "$src" "$dst" 2 >/dev/null
    "$bench" run "$work/data-$tree" "$src" "$dst" "$runs" >"$work/app-$tree.json"
done

# A fast fake job: one output line and robocopy's "files copied" code.
mkdir "$work/fake"
printf '#!/bin/sh\necho "  New File  a.txt"\nexit 1\n' >"$work/fake/robocopy"
chmod +x "$work/fake/robocopy"
PATH="$work/fake:$PATH" "$bench" queue "$work/data-queue" 200 >"$work/queue.json"

python3 "$here/summarize.py" "$work"
