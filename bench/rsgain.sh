#!/usr/bin/env bash
# rsgain (a ReplayGain 2 scanner, in Debian 13 only) for the benchmarks that
# compare with it: installed once into a minimal Debian 13 root of its own in
# the cache folder, made with debootstrap as scripts/setup.sh makes the one
# of FFmpeg, and run through that root's own loader by a small wrapper.
# Prints the wrapper's path.
#
# Usage: bench/rsgain.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
. scripts/env.sh
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
rs_root="$SONARELO_CACHE/trixie-rsgain"
if [ ! -x "$rs_root/usr/bin/rsgain" ]; then
  command -v debootstrap >/dev/null ||
    $sudo apt-get install -y --no-install-recommends debootstrap >/dev/null
  echo "rsgain: making a Debian 13 root with rsgain in $rs_root (once, a few minutes)" >&2
  rm -rf "$rs_root.partial"
  $sudo debootstrap --variant=minbase --include=rsgain trixie "$rs_root.partial" \
    "$(bash scripts/apt-mirror.sh)" >&2
  rm -rf "$rs_root"
  mv "$rs_root.partial" "$rs_root"
fi
rsgain="$SONARELO_CACHE/bin/rsgain"
mkdir -p "$(dirname "$rsgain")"
cat >"$rsgain.new" <<WRAP
#!/bin/sh
# rsgain from its Debian 13 root, run through that root's own loader.
r="$rs_root"
exec "\$r/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2" \\
  --library-path "\$r/usr/lib/x86_64-linux-gnu:\$r/usr/lib/x86_64-linux-gnu/pulseaudio:\$r/lib/x86_64-linux-gnu" \\
  "\$r/usr/bin/rsgain" "\$@"
WRAP
chmod 755 "$rsgain.new"
mv "$rsgain.new" "$rsgain"
echo "$rsgain"
