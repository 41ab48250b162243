#!/usr/bin/env bash
# Prints the Debian mirror that this machine's own apt sources use.
set -euo pipefail
uri=""
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  uri="$(awk '/^URIs:/ {print $2; exit}' "$f")"
  case "$uri" in *security*) uri="";; esac
  [ -n "$uri" ] && break
done
if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
  uri="$(awk '$1=="deb" && $0 !~ /security/ {for(i=2;i<=NF;i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list)"
fi
[ -n "$uri" ] || { echo "no Debian mirror found in the apt sources" >&2; exit 1; }
echo "$uri"
