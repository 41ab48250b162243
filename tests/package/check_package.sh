#!/usr/bin/env bash
# Builds the Windows distribution and checks the zip: the program and its note
# on FFmpeg, in one folder, and no FFmpeg of any kind.
set -euo pipefail
build="$1"
cmake --build "$build" --target package_windows >/dev/null
zip="$(ls "$build"/dist/Sonarelo-MP3-MP4-*-win64.zip)"
listing="$(unzip -Z1 "$zip" | sort)"
dir="$(basename "$zip" .zip)"
expected="$(printf '%s/\n%s/LEEME.txt\n%s/sonarelo.exe\n' "$dir" "$dir" "$dir" | sort)"
if [ "$listing" != "$expected" ]; then
  printf 'unexpected zip contents:\n%s\n' "$listing" >&2
  exit 1
fi
unzip -p "$zip" "$dir/LEEME.txt" | grep -q 'ffmpeg.exe'
cmp <(unzip -p "$zip" "$dir/sonarelo.exe") "$build/bin/sonarelo.exe"
echo "package: $zip holds ${dir}/sonarelo.exe and LEEME.txt"
