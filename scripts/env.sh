# Shared settings of the project's scripts (sourced, not run).
: "${SONARELO_CACHE:=${XDG_CACHE_HOME:-$HOME/.cache}/sonarelo}"
export SONARELO_CACHE
SONARELO_FFMPEG="$SONARELO_CACHE/bin/ffmpeg"
export SONARELO_FFMPEG
