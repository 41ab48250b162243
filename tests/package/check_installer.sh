#!/usr/bin/env bash
# The installer as a user meets it, in a fresh Wine prefix: a silent install
# for the current user; the installed program measures and levels a real file
# with the installed ffmpeg.exe; a silent uninstall leaves no program file, no
# shortcut and no uninstall entry, and keeps the user's stored volume.
#   check_installer.sh BUILD_DIR SOURCE_DIR HOST_FFMPEG [SCREENSHOT.png]
set -euo pipefail
build="$1" root="$2" host_ffmpeg="$3" screenshot="${4:-}"
cmake --build "$build" --target installer >/dev/null
installer="$(ls "$build"/dist/Sonarelo-MP3-MP4-*-instalador.exe)"

export WINEPREFIX="$build/installer-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -k >/dev/null 2>&1 </dev/null || true
rm -rf "$WINEPREFIX"
. "$root/scripts/wine-prefix.sh"
make_prefix
# No window manager on the virtual display: Wine draws the title bars.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null
wineserver -p >/dev/null 2>&1 </dev/null &
trap 'wineserver -k >/dev/null 2>&1 </dev/null || true' EXIT

fail() { echo "installer: $*" >&2; exit 1; }
wait_for() {  # wait_for SECONDS COMMAND...
  local limit=$(($1 * 10)) k
  shift
  for ((k = 0; k < limit; k++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  fail "gave up waiting for: $*"
}

user="$WINEPREFIX/drive_c/users/$(id -un)"
inst="$user/AppData/Local/Programs/Sonarelo MP3 MP4"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\SonareloMP3MP4'
wine "$installer" /S </dev/null >/dev/null 2>&1 || fail "the silent install failed"
for f in sonarelo.exe sonarelo-cli.exe ffmpeg.exe desinstalar.exe LEEME.txt LICENCIA-FFmpeg.txt LICENCIA-LAME.txt \
  FFMPEG-FUENTES.txt; do
  [ -f "$inst/$f" ] || fail "not installed: $f"
done
[ -f "$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Sonarelo MP3 MP4.lnk" ] ||
  fail "no Start-menu shortcut"
entry="$(wine reg query "$key" 2>/dev/null </dev/null | tr -d '\r')"
for want in "DisplayName.*Sonarelo MP3 MP4" "DisplayVersion.*[0-9]" "Publisher.*Valtrena" \
  "DisplayIcon.*sonarelo.exe" "EstimatedSize" "UninstallString.*desinstalar.exe"; do
  grep -q "$want" <<<"$entry" || fail "the uninstall entry lacks $want"
done

# A real file, measured and leveled by the installed program.
music="$WINEPREFIX/drive_c/Música"
mkdir -p "$music"
"$host_ffmpeg" -hide_banner -loglevel error -y -f lavfi -i "sine=f=440:d=6,volume=-20dB" \
  -c:a libmp3lame -b:a 192k "$music/prueba de instalación.mp3"
log="$WINEPREFIX/drive_c/registro.txt"
: >"$log"
export SONARELO_LOG='C:\registro.txt'
runs_ended() { [ "$(grep -c '^run end' "$log" || true)" -ge "$1" ]; }
wine "$inst/sonarelo.exe" 'C:\Música\prueba de instalación.mp3' </dev/null >/dev/null 2>&1 &
wait_for 60 runs_ended 1
grep -q "^run .*Programs.Sonarelo MP3 MP4.ffmpeg.exe" "$log" || fail "not the installed ffmpeg.exe"
wine "$build/bin/press_button.exe" "Sonarelo MP3 MP4  -  Valtrena" "NIVELAR TODO" </dev/null \
  >/dev/null 2>&1 || fail "no NIVELAR TODO button"
wait_for 120 runs_ended 2
sleep 1.5
[ -z "$screenshot" ] || import -window root "$screenshot"
out="$music/Nivelados/prueba de instalación.mp3"
[ -f "$out" ] || fail "no leveled file"
measured="$(wine "$inst/ffmpeg.exe" -hide_banner -nostats -i 'C:\Música\Nivelados\prueba de instalación.mp3' \
  -af ebur128=peak=true:framelog=quiet -f null - 2>&1 </dev/null | tr -d '\r' |
  awk '/I:/ && /LUFS/ {v=$2} END {print v}')"
awk -v i="$measured" 'BEGIN {exit !(i != "" && i >= -14.5 && i <= -13.5)}' ||
  fail "the leveled file measures '$measured' LUFS, not -14"
# The installed command line finds the installed ffmpeg.exe beside itself.
cli_row="$(wine "$inst/sonarelo-cli.exe" medir --formato tsv 'C:\Música\Nivelados\prueba de instalación.mp3' \
  2>/dev/null </dev/null | tr -d '\r' | sed -n 2p)" || fail "sonarelo-cli.exe failed"
awk -F '\t' '{exit !($3 >= -14.5 && $3 <= -13.5 && $5 == "Listo para nivelar")}' <<<"$cli_row" ||
  fail "sonarelo-cli.exe measured the leveled file as: $cli_row"

# Closed, then uninstalled as "Apps & features" does it.
wine taskkill /f /im sonarelo.exe </dev/null >/dev/null 2>&1 || true
wait_for 20 bash -c "! pgrep -f 'Programs.Sonarelo MP3 MP4.[s]onarelo.exe' >/dev/null"
config="$user/AppData/Roaming/Sonarelo/config.txt"
[ -f "$config" ] || fail "the program stored no volume"
wine "$inst/desinstalar.exe" /S </dev/null >/dev/null 2>&1 || fail "the silent uninstall failed"
wait_for 60 test ! -e "$inst"
! wine reg query "$key" </dev/null >/dev/null 2>&1 || fail "the uninstall entry stayed"
[ ! -e "$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Sonarelo MP3 MP4.lnk" ] ||
  fail "the Start-menu shortcut stayed"
[ -f "$config" ] || fail "the stored volume went with the program"
echo "installer: $(basename "$installer") installs, levels a file to $measured LUFS, uninstalls"
