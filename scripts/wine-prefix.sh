# Sourced by the scripts that use a Wine prefix: make_prefix makes the prefix
# named by WINEPREFIX when it does not exist yet, and gives it Wine's own fonts.
#
# Debian's Wine does not find its own font folder (fonts-wine), so programs
# under it fall back to the system's fonts and the title bars that Wine draws
# show the letters "0 1 r" instead of Marlett's minimize, maximize and close
# symbols. Fonts in the prefix's Fonts folder are always found.
make_prefix() {
  mkdir -p "$WINEPREFIX"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: making the prefix in $WINEPREFIX" >&2
    wineboot -i >/dev/null 2>&1 </dev/null || true
    wineserver -w >/dev/null 2>&1 </dev/null || true
  fi
  local fonts="$WINEPREFIX/drive_c/windows/Fonts" f
  mkdir -p "$fonts"
  for f in /usr/share/wine/fonts/*; do
    [ -f "$f" ] && [ ! -e "$fonts/${f##*/}" ] && cp "$f" "$fonts/"
  done
  return 0
}
