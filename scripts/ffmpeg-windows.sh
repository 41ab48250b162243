#!/usr/bin/env bash
# The ffmpeg.exe that ships beside sonarelo.exe (scripts/ffmpeg-build.sh
# windows): built once into the cache folder; prints the folder that holds it.
exec bash "$(dirname "${BASH_SOURCE[0]}")/ffmpeg-build.sh" windows
