#!/usr/bin/env bash
# Runs the GUI tests that need a 144 DPI screen (those named *Dpi144*) in a Wine prefix
# of their own, set to 144 DPI. Wine takes the DPI from HKCU\Control Panel\Desktop\
# LogPixels when a process starts, so the shared 96 DPI prefix cannot serve them; the
# prefix is made on first use next to the build's bin folder.
# Usage: run_dpi144.sh <build>/bin/gui_tests.exe [more test arguments]
# Needs a display, like the other GUI tests (run ctest under xvfb-run).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
program="$1"
shift
bin="$(cd "$(dirname "$program")" && pwd)"
export WINEPREFIX="${SONARELO_DPI144_PREFIX:-$bin/../wineprefix-dpi144}"
mkdir -p "$WINEPREFIX"
run="$here/../../scripts/wine-run.sh"
"$run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
# The tests check that the screen really is at 144 DPI when this is set.
export SONARELO_GUI_EXPECT_DPI=144
exec "$run" "$program" --gtest_filter='*Dpi144*' "$@"
