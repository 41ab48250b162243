#!/usr/bin/env bash
# The FFmpeg that the host build puts beside sonarelo-cli (scripts/ffmpeg-build.sh
# linux): built once into the cache folder; prints the folder that holds it.
exec bash "$(dirname "${BASH_SOURCE[0]}")/ffmpeg-build.sh" linux
