#!/usr/bin/env bash
# The installer as a user meets it, in a fresh Wine prefix: the version block
# of the installer and of the uninstaller it writes; a silent install for the
# current user, with "Agregar a Sonarelo" on Explorer's menu of MP3 and MP4
# files and of folders; the installed program measures and levels a real file
# with the installed ffmpeg.exe; a higher version installed over it while the
# program is open (the silent installer closes it) replaces every file and
# the one uninstall entry, and keeps the shortcut and the stored volume; a
# silent upgrade over a hung program gives up within its bound and writes
# nothing; a window of the program's title in a process that cannot be
# queried is left alone; a silent uninstall leaves no program file, no
# shortcut, no uninstall entry and no key of the user's classes, and keeps the
# user's stored volume; a folder of the user's chosen with /D= gets a folder
# of the program's own, and keeps the user's files through install and
# uninstall (and one whose "Sonarelo MP3 MP4" is another's is refused); the
# folder and components pages speak as the program does (tú).
#   check_installer.sh BUILD_DIR SOURCE_DIR HOST_FFMPEG [SCREENSHOT.png]
set -Eeuo pipefail
# A step that fails without a message of its own still says which it was.
trap 'echo "installer: line $LINENO failed: $BASH_COMMAND" >&2' ERR
build="$1" root="$2" host_ffmpeg="$3" screenshot="${4:-}"
cmake --build "$build" --target installer >/dev/null
installer="$(ls "$build"/dist/Sonarelo-MP3-MP4-*-instalador.exe)"
version="${installer##*/Sonarelo-MP3-MP4-}" version="${version%-instalador.exe}"

export WINEPREFIX="$build/installer-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -k >/dev/null 2>&1 </dev/null || true
rm -rf "$WINEPREFIX"
. "$root/scripts/wine-prefix.sh"
make_prefix
# No window manager on the virtual display: Wine draws the title bars.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null
wineserver -p >/dev/null 2>&1 </dev/null &
trap 'wineserver -k >/dev/null 2>&1 </dev/null || true' EXIT

# The same folder again as a later version: major.minor.(patch + 1).
next="${version%.*}.$((${version##*.} + 1))"
upgrade="$WINEPREFIX/drive_c/Sonarelo-MP3-MP4-$next-instalador.exe"
makensis -V2 -WX -DVERSION="$next" -DDIST="$build/dist/Sonarelo-MP3-MP4-$version-win64" \
  -DICON="$build/dist/sonarelo.ico" -DOUTFILE="$upgrade" "$root/packaging/installer.nsi" >/dev/null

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

stand_in="$build/bin/program_stand_in.exe"
title="Sonarelo MP3 MP4  -  Valtrena"

# The installer's pages as the user reads them: the welcome page, the folder
# page and the components page, each passed with Siguiente. NSIS's own Spanish
# texts of them say "usted" (su, Presione, Seleccione, Elija, Marque…).
page_texts() { wine "$stand_in" texts "Instalación de Sonarelo" 2>/dev/null </dev/null | tr -d '\r'; }
# page_with MARK: the texts of the page that shows MARK, in $texts.
page_with() { texts="$(page_texts)" && grep -qF "$1" <<<"$texts"; }
wine "$installer" </dev/null >/dev/null 2>&1 &
gui=$!
for mark in "Este asistente instalará" "&Examinar..." "Descripción"; do
  wait_for 60 page_with "$mark"
  usted="$(grep -iwE 'usted|su|sus|presione|seleccione|elija|marque|desmarque|desee|sitúe|haga|espere' <<<"$texts" || true)"
  [ -z "$usted" ] || fail "the page with \"$mark\" says \"usted\":"$'\n'"$usted"
  # The window's title, as each page leaves it (some end in a space).
  [ "$mark" = "Descripción" ] ||
    wine "$build/bin/press_button.exe" "$(head -1 <<<"$texts")" "&Siguiente >" </dev/null \
      >/dev/null 2>&1 || fail "no Siguiente button"
done
kill "$gui"
wait "$gui" 2>/dev/null || true

# The pages as the script makes them: titles on three lines (the Spanish ones
# are clipped in two), and the uninstaller's last page says what it leaves.
nsi="$root/packaging/installer.nsi"
[ "$(grep -c '^!define MUI_FINISHPAGE_TITLE_3LINES' "$nsi")" -eq 2 ] &&
  grep -q '^!define MUI_WELCOMEPAGE_TITLE_3LINES' "$nsi" || fail "a page title is on two lines"
awk '/MUI_UNPAGE_INSTFILES/ {u = 1} u && /MUI_FINISHPAGE_TEXT/ {print; exit}' "$nsi" |
  grep -q 'volumen.*opciones.*Nivelados' || fail "the uninstaller's last page does not say what stays"
awk '/MUI_UNPAGE_FINISH/ {found = 1} END {exit !found}' "$nsi" || fail "the uninstaller has no last page"

# check_version_block EXE DESCRIPTION VERSION: the block Explorer shows under
# Properties > Details.
check_version_block() {
  local exe="$1" description="$2" v="$3" block want
  block="$(wrestool -x --raw -t 16 "$exe" 2>/dev/null | python3 "$root/tests/package/version_block.py" |
    sed 's/^[0-9a-f]\{8\} //')" || fail "no version block in ${exe##*/}"
  for want in "fixed FileVersion=$v.0" "fixed ProductVersion=$v.0" "ProductName=Sonarelo MP3 MP4" \
    "CompanyName=Valtrena" "FileDescription=$description" "FileVersion=$v" "ProductVersion=$v" \
    "LegalCopyright=© Valtrena"; do
    grep -qxF "$want" <<<"$block" ||
      fail "the version block of ${exe##*/} lacks $want:"$'\n'"$block"
  done
}

# reg_value KEY NAME: the data of a value ("" for the key's default value).
# reg prints in the console's code page (the same for Spanish letters as 850).
reg_value() {
  local which=(/v "$2")
  [ -n "$2" ] || which=(/ve)
  wine reg query "$1" "${which[@]}" 2>/dev/null </dev/null | tr -d '\r' | iconv -f CP437 -t UTF-8 |
    sed -n 's/^    .*    REG_[A-Z_]*    //p'
}
expect_value() {  # expect_value KEY NAME DATA
  local got
  got="$(reg_value "$1" "$2")"
  [ "$got" = "$3" ] || fail "$1 ${2:-(default)} is '$got', not '$3'"
}

# The user's classes, every key and value, to compare before and after; with
# another program's entries beside the installer's (a verb for MP3 files, and
# the type of .mp3), which must stay.
classes() { wine reg query 'HKCU\Software\Classes' /s 2>/dev/null </dev/null | tr -d '\r'; }
wine reg add 'HKCU\Software\Classes\.mp3' /ve /d OtroReproductor.mp3 /f >/dev/null 2>&1 </dev/null
wine reg add 'HKCU\Software\Classes\SystemFileAssociations\.mp3\shell\OtroReproductor\command' /ve \
  /d '"C:\otro.exe" "%1"' /f >/dev/null 2>&1 </dev/null
verbs=('SystemFileAssociations\.mp3' 'SystemFileAssociations\.mp4' 'Directory')
verb_key() { echo "HKCU\Software\Classes\\$1\shell\AgregarASonarelo"; }

user="$WINEPREFIX/drive_c/users/$(id -un)"
inst="$user/AppData/Local/Programs/Sonarelo MP3 MP4"
shortcut="$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Sonarelo MP3 MP4.lnk"
uninstall='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'
key="$uninstall\SonareloMP3MP4"
files=(sonarelo.exe sonarelo-cli.exe ffmpeg.exe desinstalar.exe LEEME.txt LICENCIA-FFmpeg.txt LICENCIA-LAME.txt
  FFMPEG-FUENTES.txt)

# check_installed VERSION: the files, the shortcut, the one uninstall entry of
# that version, the uninstaller's version block and the menu entries.
check_installed() {
  local v="$1" f entry want kind dir
  for f in "${files[@]}"; do
    [ -f "$inst/$f" ] || fail "not installed: $f"
  done
  [ -f "$shortcut" ] || fail "no Start-menu shortcut"
  entry="$(wine reg query "$key" 2>/dev/null </dev/null | tr -d '\r')"
  for want in "DisplayName.*Sonarelo MP3 MP4" "DisplayVersion    REG_SZ    $v\$" "Publisher.*Valtrena" \
    "DisplayIcon.*sonarelo.exe" "EstimatedSize" "UninstallString.*desinstalar.exe"; do
    grep -q "$want" <<<"$entry" || fail "the uninstall entry lacks $want"
  done
  [ "$(wine reg query "$uninstall" /s 2>/dev/null </dev/null | grep -c 'DisplayName.*Sonarelo')" = 1 ] ||
    fail "not one uninstall entry"
  check_version_block "$inst/desinstalar.exe" "Instalador de Sonarelo MP3 MP4" "$v"
  dir="$(reg_value "$key" InstallLocation)"
  [ -n "$dir" ] || fail "no InstallLocation"
  for kind in "${verbs[@]}"; do
    expect_value "$(verb_key "$kind")" "" "Agregar a Sonarelo"
    expect_value "$(verb_key "$kind")" Icon "$dir\sonarelo.exe,0"
    expect_value "$(verb_key "$kind")" MultiSelectModel Player
    expect_value "$(verb_key "$kind")\command" "" "\"$dir\sonarelo.exe\" \"%1\""
  done
}

check_version_block "$installer" "Instalador de Sonarelo MP3 MP4" "$version"
check_version_block "$upgrade" "Instalador de Sonarelo MP3 MP4" "$next"
classes_before="$(classes)"
wine "$installer" /S </dev/null >/dev/null 2>&1 || fail "the silent install failed"
check_installed "$version"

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
# The installed command line finds the installed ffmpeg.exe beside itself
# (when no SONARELO_FFMPEG names another: Wine hands this shell's on).
cli_row="$(env -u SONARELO_FFMPEG wine "$inst/sonarelo-cli.exe" medir --formato tsv 'C:\Música\Nivelados\prueba de instalación.mp3' \
  2>/dev/null </dev/null | tr -d '\r' | sed -n 2p)" || fail "sonarelo-cli.exe failed"
awk -F '\t' '{exit !($3 >= -14.5 && $3 <= -13.5 && $5 == "Listo para nivelar")}' <<<"$cli_row" ||
  fail "sonarelo-cli.exe measured the leveled file as: $cli_row"

# The later version, installed silently over this one while the program is
# open: the installer closes it and writes every file anew (each one is dated
# far back first), keeps the shortcut and the stored volume, and leaves one
# uninstall entry, of the later version.
# The installed program running in this prefix (another test's Wine may run a
# program of the same name at the same time).
program_running() {
  local p
  for p in $(pgrep -f 'Programs.Sonarelo MP3 MP4.[s]onarelo.exe'); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}
program_running || fail "the program is not open before the upgrade"
config="$user/AppData/Roaming/Sonarelo/config.txt"
[ -f "$config" ] || fail "the program stored no volume"
cp "$config" "$WINEPREFIX/config-before.txt"
for f in "${files[@]}"; do touch -d 2001-01-01 "$inst/$f"; done
wine "$upgrade" /S </dev/null >/dev/null 2>&1 || fail "the silent upgrade failed"
! program_running || fail "the program is still open after the upgrade"
check_installed "$next"
for f in "${files[@]}"; do
  [ "$(date -r "$inst/$f" +%Y)" != 2001 ] || fail "the upgrade left $f as it was"
done
cmp -s "$config" "$WINEPREFIX/config-before.txt" || fail "the upgrade changed the stored volume"

# A hung program (its window, at the installed program's path, never answers
# again): the silent installer asks it to close and gives up after about a
# minute, with a status that is not 0 and nothing written.
cp "$stand_in" "$inst/sonarelo.exe"
wine "$inst/sonarelo.exe" hang "$title" >"$WINEPREFIX/hung.txt" 2>/dev/null </dev/null &
hung=$!
wait_for 60 grep -q '^ready' "$WINEPREFIX/hung.txt"
for f in "${files[@]}"; do touch -d 2001-01-01 "$inst/$f"; done
started=$SECONDS status=0
timeout 240 wine "$installer" /S </dev/null >/dev/null 2>&1 || status=$?
[ "$status" != 124 ] || fail "the silent install over a hung program still waited after 240 s"
[ "$status" != 0 ] || fail "the silent install over a hung program ended with status 0"
kill -0 "$hung" 2>/dev/null || fail "the hung program was ended"
for f in "${files[@]}"; do
  [ "$(date -r "$inst/$f" +%Y)" = 2001 ] || fail "the install that gave up wrote $f"
done
expect_value "$key" DisplayVersion "$next"
echo "installer: gave up on a hung program after $((SECONDS - started)) s, with status $status"
kill "$hung" 2>/dev/null || true  # it may have gone with its Wine already
wait "$hung" 2>/dev/null || true

# A window of the program's title in a process nobody may query (as another
# user's is) is not the program's: it is not asked to close, and the install
# goes on.
mkdir -p "$WINEPREFIX/drive_c/otro"
cp "$stand_in" "$WINEPREFIX/drive_c/otro/programa.exe"
wine 'C:\otro\programa.exe' guarded "$title" >"$WINEPREFIX/guarded.txt" 2>/dev/null </dev/null &
guarded=$!
wait_for 60 grep -q '^ready' "$WINEPREFIX/guarded.txt"
guarded_id="$(sed -n 's/^ready \([0-9]*\).*/\1/p' "$WINEPREFIX/guarded.txt")"
[ "$(wine "$stand_in" query "$guarded_id" 2>/dev/null </dev/null | tr -d '\r')" = denied ] ||
  fail "the guarded stand-in's process can be queried"
for f in "${files[@]}"; do touch -d 2001-01-01 "$inst/$f"; done
wine "$upgrade" /S </dev/null >/dev/null 2>&1 || fail "the silent upgrade beside another's window failed"
! grep -q closed "$WINEPREFIX/guarded.txt" && kill -0 "$guarded" 2>/dev/null ||
  fail "the installer asked a window that is not the program's to close"
for f in "${files[@]}"; do
  [ "$(date -r "$inst/$f" +%Y)" != 2001 ] || fail "the upgrade beside another's window left $f as it was"
done
kill "$guarded" 2>/dev/null || true
wait "$guarded" 2>/dev/null || true

# Uninstalled as "Apps & features" does it.
wine "$inst/desinstalar.exe" /S </dev/null >/dev/null 2>&1 || fail "the silent uninstall failed"
wait_for 60 test ! -e "$inst"
! wine reg query "$key" </dev/null >/dev/null 2>&1 || fail "the uninstall entry stayed"
[ ! -e "$shortcut" ] || fail "the Start-menu shortcut stayed"
for kind in "${verbs[@]}"; do
  ! wine reg query "$(verb_key "$kind")" </dev/null >/dev/null 2>&1 || fail "the menu entry for $kind stayed"
done
[ "$(classes)" = "$classes_before" ] ||
  fail "the user's classes differ from before the install:"$'\n'"$(diff <(echo "$classes_before") <(classes))"
cmp -s "$config" "$WINEPREFIX/config-before.txt" || fail "the uninstall changed the stored volume"

# A folder chosen for the program (/D=, as the folder page gives it): where
# the program goes, and whether the chosen folder outlives the uninstall. The
# user's files there stay as they were through both (the user's own LEEME.txt
# among them), and the uninstall entry's size is that of the program's files
# alone (the user's large file is not counted).
#   chosen folder | what it holds first (files of the user's, nothing, or it
#   does not exist) | where the program goes | the chosen folder after
cases=(
  'C:\Música|files|C:\Música\Sonarelo MP3 MP4|stays'
  'C:\Vacía|nothing|C:\Vacía|stays'
  'C:\Programas\Sonarelo|none|C:\Programas\Sonarelo|goes'
)
unix_path() { local p="${1#C:\\}"; echo "$WINEPREFIX/drive_c/${p//\\//}"; }
sums() { (cd "$1" && find . -type f -exec md5sum {} + | sort -k 2); }
for row in "${cases[@]}"; do
  IFS='|' read -r chosen holds where after <<<"$row"
  dir="$(unix_path "$chosen")" target="$(unix_path "$where")"
  case "$holds" in
    nothing) mkdir -p "$dir" ;;
    files)
      mkdir -p "$dir"
      printf 'Mis notas: no borrar.\r\n' >"$dir/LEEME.txt"
      head -c 40000000 /dev/zero >"$dir/grabación larga.wav"
      ;;
  esac
  before="$([ ! -d "$dir" ] || sums "$dir")"
  # Twice: the second finds the first install and goes over it.
  for round in 1 2; do
    wine "$installer" /S "/D=$chosen" </dev/null >/dev/null 2>&1 || fail "the install at $chosen failed"
    expect_value "$key" InstallLocation "$where"
  done
  [ ! -e "$target/Sonarelo MP3 MP4" ] || fail "an install at $chosen went into a folder of its own folder"
  bytes=0
  for f in "${files[@]}"; do
    [ -f "$target/$f" ] || fail "installing at $chosen: no $where\\$f"
    bytes=$((bytes + $(stat -c %s "$target/$f")))
  done
  size=$(($(reg_value "$key" EstimatedSize))) kb=$(((bytes + 1023) / 1024))
  [ "$size" -ge $((kb - 1)) ] && [ "$size" -le "$kb" ] ||
    fail "installing at $chosen: the size is $size KiB, not the program's $kb"
  [ -z "$before" ] || [ "$(sums "$dir" | grep -vF "./${target#"$dir"/}/")" = "$before" ] ||
    fail "installing at $chosen changed the user's files"
  wine "$target/desinstalar.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstall from $where failed"
  wait_for 60 bash -c '! wine reg query "$0" </dev/null >/dev/null 2>&1' "$key"
  for f in "${files[@]}"; do
    [ ! -e "$target/$f" ] || fail "the uninstall from $where left $f"
  done
  if [ "$after" = goes ]; then
    [ ! -e "$dir" ] || fail "the uninstall left the folder it had made, $chosen"
  else
    [ -d "$dir" ] || fail "the uninstall removed $chosen, which it had not made"
    [ "$target" = "$dir" ] || [ ! -e "$target" ] || fail "the uninstall left the folder it had made, $where"
    [ "$([ -z "$before" ] || sums "$dir")" = "$before" ] || fail "the uninstall changed the user's files in $chosen"
  fi
done
# A folder of the user's that already holds a folder "Sonarelo MP3 MP4" of
# other files: no folder there can be the program's, and a silent install
# stops with a status that is not 0, writing nothing.
dir="$WINEPREFIX/drive_c/Ajena"
mkdir -p "$dir/Sonarelo MP3 MP4"
printf 'Otra cosa.\r\n' >"$dir/Sonarelo MP3 MP4/LEEME.txt"
before="$(sums "$dir")" status=0
wine "$installer" /S '/D=C:\Ajena' </dev/null >/dev/null 2>&1 || status=$?
[ "$status" != 0 ] || fail "the install at a folder holding another's \"Sonarelo MP3 MP4\" ended with status 0"
[ "$(sums "$dir")" = "$before" ] || fail "the install that stopped changed the files in C:\Ajena"
! wine reg query "$key" </dev/null >/dev/null 2>&1 || fail "the install that stopped wrote an uninstall entry"
echo "installer: $(basename "$installer") installs, levels a file to $measured LUFS, is upgraded to $next" \
  "while open, uninstalls"
