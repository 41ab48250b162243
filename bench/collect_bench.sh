#!/usr/bin/env bash
# Times collect over a tree of 100,000 files against `find TREE -type f` over
# the same tree, several runs each, and prints the ratio of the medians.
#
# Usage: bench/collect_bench.sh [RUNS]
#   BUILD_DIR  host build to use (default: build/host; configured and built if needed)
#   TREE       where the tree is made and kept between runs
#              (default: ${TMPDIR:-/tmp}/sonarelo-collect-bench-tree)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
runs="${1:-7}"
build="${BUILD_DIR:-$repo/build/host}"
tree="${TREE:-${TMPDIR:-/tmp}/sonarelo-collect-bench-tree}"

folders_top=10    # 10 x 100 folders of 100 entries each
folders_sub=100
media_expected=$((folders_top * folders_sub * 90))

# The program.
if [[ ! -f "$build/build.ninja" && ! -f "$build/Makefile" ]]; then
  (cd "$repo" && cmake --preset host -B "$build" >/dev/null)
fi
if ! log="$(cmake --build "$build" --target collect_bench 2>&1)"; then
  echo "$log" >&2
  exit 1
fi
bench="$build/bin/collect_bench"

# The tree, made once: per folder 85 .mp3, 5 .MP4, 5 .txt, 5 .wav files.
if [[ ! -f "$tree.done" ]]; then
  echo "making the tree in $tree ..."
  rm -rf "$tree"
  for ((t = 0; t < folders_top; t++)); do
    for ((s = 0; s < folders_sub; s++)); do
      d="$tree/álbumes $t/disco $s"
      mkdir -p "$d"
      (
        cd "$d"
        touch pista_{00..84}.mp3 video_{0..4}.MP4 notas_{0..4}.txt toma_{0..4}.wav
      )
    done
  done
  touch "$tree.done"
fi

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run of each first, so both start with the tree in the page cache.
count="$("$bench" "$tree" | awk '{ print $1 }')"
if [[ "$count" != "$media_expected" ]]; then
  echo "collect found $count files, expected $media_expected" >&2
  exit 1
fi
find "$tree" -type f >/dev/null

collect_times=()
find_times=()
for ((i = 0; i < runs; i++)); do
  t0=$(now_ns)
  "$bench" "$tree" >/dev/null
  t1=$(now_ns)
  find "$tree" -type f >/dev/null
  t2=$(now_ns)
  collect_times+=($(((t1 - t0) / 1000)))
  find_times+=($(((t2 - t1) / 1000)))
done

collect_us="$(printf '%s\n' "${collect_times[@]}" | median)"
find_us="$(printf '%s\n' "${find_times[@]}" | median)"
awk -v c="$collect_us" -v f="$find_us" -v n="$runs" 'BEGIN {
  printf "collect: %.1f ms   find -type f: %.1f ms   (medians of %d runs, 100,000 files)\n", c / 1000, f / 1000, n
  printf "ratio collect/find: %.2f\n", c / f
}'
