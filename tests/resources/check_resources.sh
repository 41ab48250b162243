#!/usr/bin/env bash
# check_resources.sh EXE: checks the resource table of the program (built with
# sonarelo_resources): exactly the manifest (RT_MANIFEST 1), the icon group
# (RT_GROUP_ICON 2) and its seven pictures (RT_ICON 3..9, PNG files of 16 to
# 256 pixels, 32 bits a pixel), all in US English (1033), nothing else.
# Exits 1 on any difference, and without wrestool/icotool (icoutils): a check
# that cannot run has not passed.
set -uo pipefail

if [[ $# -ne 1 || ! -f "$1" ]]; then
  echo "usage: $0 EXE" >&2
  exit 2
fi
exe="$1"
for tool in wrestool icotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool (icoutils) is not installed: run scripts/setup.sh" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Same lines, in any order.
expect_lines() {
  local what="$1" expected="$2" actual="$3"
  if [[ "$(sort <<<"$expected")" != "$(sort <<<"$actual")" ]]; then
    fail "$what"
    diff <(sort <<<"$expected") <(sort <<<"$actual") | sed 's/^/  /' >&2
  fi
}

readonly sizes=(16 24 32 48 64 128 256)  # RT_ICON 3, 4, ... 9

# The table: type, name and language of every resource.
expected_table="--type=24 --name=1 --language=1033
--type=14 --name=2 --language=1033"
for i in "${!sizes[@]}"; do
  expected_table+=$'\n'"--type=3 --name=$((i + 3)) --language=1033"
done
if ! wrestool -l "$exe" >"$work/table" 2>"$work/errors"; then
  fail "wrestool cannot read $exe: $(cat "$work/errors")"
fi
expect_lines "resource table" "$expected_table" "$(sed 's/ \[.*//' "$work/table")"

# The group, as an .ico file: seven sizes, 32 bits a pixel.
expected_group=""
for i in "${!sizes[@]}"; do
  s="${sizes[$i]}"
  expected_group+="--icon --index=$((i + 1)) --width=$s --height=$s --bit-depth=32 --palette-size=0"$'\n'
done
if wrestool -x -t14 -n2 -L1033 -o "$work/group.ico" "$exe" 2>"$work/errors" &&
  [[ -s "$work/group.ico" ]]; then
  expect_lines "icon group 2" "${expected_group%$'\n'}" "$(icotool -l "$work/group.ico" 2>&1)"
else
  fail "no icon group 2 to extract: $(cat "$work/errors")"
fi

# Each picture on its own: a PNG file of its size, 8-bit RGBA (IHDR: width,
# height, bit depth 8, colour type 6).
for i in "${!sizes[@]}"; do
  id=$((i + 3)) s="${sizes[$i]}"
  if ! wrestool -x --raw -t3 -n"$id" -L1033 -o "$work/icon.png" "$exe" 2>/dev/null ||
    [[ ! -s "$work/icon.png" ]]; then
    fail "no RT_ICON $id"
    continue
  fi
  header="$(head -c 26 "$work/icon.png" | od -An -tx1 -v | tr -d ' \n')"
  expected_header="$(printf '89504e470d0a1a0a0000000d49484452%08x%08x0806' "$s" "$s")"
  [[ "$header" == "$expected_header" ]] ||
    fail "RT_ICON $id is not an 8-bit RGBA PNG of $s x $s: $header"
  rm -f "$work/icon.png"
done

# The manifest: the one the program is built with, as XML text.
if wrestool -x --raw -t24 -n1 -L1033 -o "$work/manifest" "$exe" 2>/dev/null &&
  [[ -s "$work/manifest" ]]; then
  for needle in 'name="Microsoft.Windows.Common-Controls"' 'version="6.0.0.0"' \
    '>PerMonitorV2, PerMonitor</dpiAwareness>' '>true</dpiAware>' '>true</longPathAware>'; do
    grep -qF -- "$needle" "$work/manifest" || fail "manifest lacks $needle"
  done
else
  fail "no RT_MANIFEST 1"
fi

if ((failures > 0)); then
  echo "$failures check(s) failed for $exe" >&2
  exit 1
fi
echo "resources of $exe: as expected"
