# Shared by the screenshot scripts (sourced, not run): the Wine prefix of the
# screenshots, with Wine drawing the title bars itself (there is no window
# manager on the virtual display), 96 DPI, a Wine server of its own, and wait_for.
export WINEPREFIX="$root/build/wineprefix-screenshots"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
. "$root/scripts/wine-prefix.sh"
make_prefix
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null
# 96 DPI unless a script asks for another: the prefix keeps the last one set.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "${SHOTS_DPI:-96}" /f \
  >/dev/null 2>&1 </dev/null
wineserver -k >/dev/null 2>&1 </dev/null || true
wineserver -p >/dev/null 2>&1 </dev/null &
wineboot >/dev/null 2>&1 </dev/null || true

title="Sonarelo MP3 MP4  -  Valtrena"

wait_for() {  # wait_for SECONDS COMMAND...: until the command succeeds
  local limit=$(($1 * 10)) k
  shift
  for ((k = 0; k < limit; k++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  echo "screenshots: gave up waiting for: $*" >&2
  return 1
}

# The music folder the sessions show, as people have them:
# name|integrated loudness|true peak, for the fake FFmpeg to play.
songs=(
  "01 - Amanecer en la costa.mp3|-9.8|-0.1"
  "02 - Café de medianoche.mp3|-16.4|-3.2"
  "03 - Río abajo (en vivo).mp3|-21.7|-6.5"
  "04 - La última canción.mp3|-13.1|-0.8"
  "Álbum de verano/05 - Brisa.mp3|-18.9|-4.0"
  "Álbum de verano/06 - Olas.mp3|-11.2|-0.2"
  "Entrevista radio.mp4|-24.6|-9.1"
  "Videoclip oficial.mp4|-8.7|0.3"
)
