#!/usr/bin/env bash
# Installs what building, running and testing need on a Debian 12 machine, and
# prepares the FFmpeg 7.1 that the Linux builds use. Idempotent: quick when
# everything is already there. Prints nothing but progress on standard error.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/env.sh"

packages=(
  cmake ninja-build g++ make pkg-config
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  googletest libgtest-dev
  wine wine64 fonts-wine xvfb xauth x11-utils xdotool imagemagick icoutils
  debootstrap unicode-data zip unzip python3 procps psmisc
  nasm libz-mingw-w64-dev dpkg-dev nsis
  clang-16 libclang-rt-16-dev
  lame mpg123
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  if [ "$(id -u)" = 0 ]; then sudo=; else sudo=sudo; fi
  $sudo apt-get update -qq >&2
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# Debian 12's FFmpeg (5.1) rejects the program's command lines; Debian 13's 7.1
# accepts them. A minimal Debian 13 root holds it, made once in a cache folder
# outside the clone and run through that root's own loader.
root="$SONARELO_CACHE/trixie"
if [ ! -x "$root/usr/bin/ffmpeg" ]; then
  mirror="$(bash "$here/apt-mirror.sh")"
  echo "setup: making a Debian 13 root with FFmpeg in $root (once, a few minutes)" >&2
  rm -rf "$root.partial"
  mkdir -p "$SONARELO_CACHE"
  if [ "$(id -u)" = 0 ]; then sudo=; else sudo=sudo; fi
  $sudo debootstrap --variant=minbase --include=ffmpeg trixie "$root.partial" "$mirror" >&2
  rm -rf "$root"
  mv "$root.partial" "$root"
fi

mkdir -p "$SONARELO_CACHE/bin"
wrapper="$SONARELO_CACHE/bin/ffmpeg"
# Written under a name of this run's own, then put in place in one step: two
# set-ups at once (two clones on one machine) each leave a whole wrapper.
staged="$(mktemp "$wrapper.XXXXXX")"
cat >"$staged" <<WRAP
#!/bin/sh
# FFmpeg 7.1 from the Debian 13 root, run through that root's own loader.
# exec: the runner's kill must reach FFmpeg itself.
r="$root"
exec "\$r/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2" \\
  --library-path "\$r/usr/lib/x86_64-linux-gnu:\$r/usr/lib/x86_64-linux-gnu/pulseaudio:\$r/lib/x86_64-linux-gnu" \\
  "\$r/usr/bin/ffmpeg" "\$@"
WRAP
chmod 755 "$staged"
mv -f "$staged" "$wrapper"
"$wrapper" -hide_banner -version | head -1 >&2

# The ffmpeg.exe that ships, built once from Debian 13's sources, and the same
# FFmpeg for Linux, which the host build puts beside its sonarelo-cli.
bash "$here/ffmpeg-windows.sh" >/dev/null
bash "$here/ffmpeg-linux.sh" >/dev/null
