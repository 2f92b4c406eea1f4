#!/usr/bin/env bash
# Compares the robocopy engine with rsync -a, cp -a and tar|tar side by side (hyperfine) on
# the trees T1 (50,000 x 4 KiB), T2 (20 x 50 MiB) and T3 (mixed, about 1 GiB), on the real
# disk and on tmpfs: initial copy, no-change re-run, re-run with 1% of the files changed,
# two cores, and peak memory on a tree of a million files. Writes a markdown table to
# bench/results/. Settings: BENCH_TREES, BENCH_LOCATIONS, BENCH_RUNS, BENCH_MANY (0 skips the
# memory check), BENCH_DISK_DIR, BENCH_TMPFS_DIR, ROBOCOPY_BIN, and ROBOCOPY_BASELINE_BIN (an
# older build measured beside the current one in the initial and no-change runs, so that a
# change is judged in the same conditions).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=${ROBOCOPY_BIN:-$root/build/bin/robocopy}
baseline=${ROBOCOPY_BASELINE_BIN:-}
trees=${BENCH_TREES:-"T1 T2 T3"}
locations=${BENCH_LOCATIONS:-"disk tmpfs"}
runs=${BENCH_RUNS:-5}
many=${BENCH_MANY:-1000000}
results=$root/bench/results
mkdir -p "$results"
stamp=$(date +%Y%m%d-%H%M%S)
# Kept beside the table, so that an interrupted run can still be summarised.
json=$results/robocopy-$stamp-json
mkdir -p "$json"

if [ ! -x "$bin" ]; then
    cmake --build "$root/build" --target robocopy
fi

quiet="/NP /NJH /NJS /NFL /NDL /R:0 /W:0"
# robocopy's exit codes below 8 are success.
ok='|| [ $? -lt 8 ]'

location_dir() {
    case "$1" in
    disk) echo "${BENCH_DISK_DIR:-/var/tmp}" ;;
    tmpfs) echo "${BENCH_TMPFS_DIR:-/dev/shm}" ;;
    esac
}

measure() {
    local name=$1
    shift
    hyperfine --style basic --runs "$runs" --warmup 1 --export-json "$json/$name.json" "$@" >&2
}

for location in $locations; do
    for tree in $trees; do
        base=$(mktemp -d "$(location_dir "$location")/robocopy-bench.XXXXXX")
        echo "== $tree on $location ($base)" >&2
        python3 "$here/make_tree.py" "$tree" "$base/src"
        src=$base/src
        dst=$base/dst
        initial=(
            -n "robocopy /MT:8" "$bin $src $dst /E /MT:8 $quiet $ok"
            -n "robocopy /MT:1" "$bin $src $dst /E /MT:1 $quiet $ok"
            -n "rsync -a" "rsync -a $src/ $dst/"
            -n "cp -a" "cp -a $src $dst"
            -n "tar | tar" "mkdir $dst && tar -C $src -cf - . | tar -C $dst -xf -"
        )
        if [ -n "$baseline" ]; then
            initial+=(-n "baseline /MT:8" "$baseline $src $dst /E /MT:8 $quiet $ok")
        fi
        # On a disk, only a run that ends with sync has its data on the disk; without it the
        # timings measure the kernel's write-back.
        if [ "$location" = disk ]; then
            initial+=(
                -n "robocopy /MT:8 + sync" "$bin $src $dst /E /MT:8 $quiet $ok; sync"
                -n "rsync -a + sync" "rsync -a $src/ $dst/ && sync"
                -n "cp -a + sync" "cp -a $src $dst && sync"
            )
        fi
        measure "$location-$tree-1-initial" --prepare "rm -rf $dst; sync" "${initial[@]}"
        if [ "$tree" = T1 ]; then
            measure "$location-$tree-4-initial-2cores" --prepare "rm -rf $dst; sync" \
                -n "robocopy /MT:8" "taskset -c 0,1 $bin $src $dst /E /MT:8 $quiet $ok" \
                -n "rsync -a" "taskset -c 0,1 rsync -a $src/ $dst/"
        fi

        rm -rf "$dst"
        "$bin" "$src" "$dst" /E /COPY:DAT /DCOPY:DAT /MT:8 $quiet || [ $? -lt 8 ]
        sync
        nochange_baseline=()
        if [ -n "$baseline" ]; then
            nochange_baseline=(-n "baseline /MT:8" "$baseline $src $dst /E /MT:8 $quiet $ok")
        fi
        measure "$location-$tree-2-nochange" \
            -n "robocopy /MT:8" "$bin $src $dst /E /MT:8 $quiet $ok" \
            "${nochange_baseline[@]}" \
            -n "robocopy /MIR /MT:8" "$bin $src $dst /MIR /MT:8 $quiet $ok" \
            -n "robocopy /MT:1" "$bin $src $dst /E /MT:1 $quiet $ok" \
            -n "rsync -a" "rsync -a $src/ $dst/" \
            -n "cp -au" "cp -au $src/. $dst/"
        if [ "$tree" = T1 ]; then
            measure "$location-$tree-5-nochange-2cores" \
                -n "robocopy /MT:8" "taskset -c 0,1 $bin $src $dst /E /MT:8 $quiet $ok" \
                -n "rsync -a" "taskset -c 0,1 rsync -a $src/ $dst/"
        fi

        # Every hundredth file (at least one) gets a new time before each run: each run copies 1%.
        find "$src" -type f | awk 'NR % 100 == 1' > "$base/changed.txt"
        touch_changed="xargs -r -d '\n' touch < $base/changed.txt"
        measure "$location-$tree-3-changed1pct" --prepare "$touch_changed" \
            -n "robocopy /MT:8" "$bin $src $dst /E /MT:8 $quiet $ok" \
            -n "robocopy /MT:1" "$bin $src $dst /E /MT:1 $quiet $ok" \
            -n "rsync -a" "rsync -a $src/ $dst/" \
            -n "cp -au" "cp -au $src/. $dst/"
        rm -rf "$base"
    done
done

memory=""
if [ "$many" -gt 0 ]; then
    base=$(mktemp -d "$(location_dir tmpfs)/robocopy-bench.XXXXXX")
    echo "== $many files for the memory check ($base)" >&2
    python3 "$here/make_tree.py" M "$base/src" "$many"
    peak() { /usr/bin/time -f "%M %e" "$@" 2>&1 >/dev/null | tail -1; }
    read -r kb seconds < <(peak "$bin" "$base/src" "$base/dst" /E /MT:8 $quiet)
    memory+="| robocopy /MT:8, initial copy | $((kb / 1024)) | $seconds |"$'\n'
    read -r kb seconds < <(peak "$bin" "$base/src" "$base/dst" /MIR /MT:8 $quiet)
    memory+="| robocopy /MIR /MT:8, no change | $((kb / 1024)) | $seconds |"$'\n'
    rm -rf "$base/dst"
    read -r kb seconds < <(peak rsync -a "$base/src/" "$base/dst/")
    memory+="| rsync -a, initial copy | $((kb / 1024)) | $seconds |"$'\n'
    rm -rf "$base"
fi

out=$results/robocopy-$stamp.md
python3 "$here/summarize.py" "$json" "$(nproc)" "$many" "$memory" > "$out"
echo "Wrote $out" >&2
cat "$out"
