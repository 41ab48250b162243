#!/usr/bin/env bash
# Builds the Windows distribution and checks the zip: the program, the
# ffmpeg.exe it runs with its licences and the note of its sources, and the
# user's note, in one folder, and nothing else.
set -euo pipefail
build="$1"
cmake --build "$build" --target package_windows >/dev/null
zip="$(ls "$build"/dist/Sonarelo-MP3-MP4-*-win64.zip)"
dir="$(basename "$zip" .zip)"
listing="$(unzip -Z1 "$zip" | sort)"
expected="$(for f in "" LEEME.txt sonarelo.exe sonarelo-cli.exe ffmpeg.exe LICENCIA-FFmpeg.txt LICENCIA-LAME.txt \
  FFMPEG-FUENTES.txt; do printf '%s/%s\n' "$dir" "$f"; done | sort)"
fail() { echo "package: $*" >&2; exit 1; }
[ "$listing" = "$expected" ] || fail "unexpected zip contents:"$'\n'"$listing"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
unzip -q "$zip" -d "$out"
d="$out/$dir"
grep -q 'ffmpeg.exe' "$d/LEEME.txt" || fail "LEEME.txt says nothing of ffmpeg.exe"
grep -q 'sonarelo-cli.exe nivelar' "$d/LEEME.txt" || fail "LEEME.txt gives no example of sonarelo-cli.exe"
version="${dir#Sonarelo-MP3-MP4-}" version="${version%-win64}"
grep -q "^.*Sonarelo MP3 MP4 $version\$" "$d/LEEME.txt" || fail "LEEME.txt does not name version $version"
grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$d/LICENCIA-FFmpeg.txt" || fail "no LGPL for FFmpeg"
grep -q 'GNU LIBRARY GENERAL PUBLIC LICENSE\|GNU LESSER GENERAL PUBLIC LICENSE' \
  "$d/LICENCIA-LAME.txt" || fail "no LGPL for LAME"
grep -q -- '--enable-libmp3lame' "$d/FFMPEG-FUENTES.txt" || fail "no configure line"
# LGPL only: neither GPL nor non-free parts.
! grep -q -- '--enable-gpl\|--enable-nonfree' "$d/FFMPEG-FUENTES.txt" || fail "not LGPL only"
cmp "$d/sonarelo.exe" "$build/bin/sonarelo.exe" || fail "not the built sonarelo.exe"
cmp "$d/sonarelo-cli.exe" "$build/bin/sonarelo-cli.exe" || fail "not the built sonarelo-cli.exe"
[ "$(head -c 2 "$d/ffmpeg.exe")" = MZ ] || fail "ffmpeg.exe is no Windows program"
echo "package: $zip holds $(grep -c . <<<"$listing") entries"
