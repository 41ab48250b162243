# What scripts/setup.sh builds once and keeps outside the clone (the folder
# scripts/env.sh names): the FFmpeg 7 wrapper the host tests run, and the
# ffmpeg.exe that ships. A plain configure finds them there; -D overrides.
if(DEFINED ENV{SONARELO_CACHE} AND NOT "$ENV{SONARELO_CACHE}" STREQUAL "")
  set(sonarelo_cache "$ENV{SONARELO_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(sonarelo_cache "$ENV{XDG_CACHE_HOME}/sonarelo")
else()
  set(sonarelo_cache "$ENV{HOME}/.cache/sonarelo")
endif()

set(default_ffmpeg "")
if(DEFINED ENV{SONARELO_FFMPEG} AND NOT "$ENV{SONARELO_FFMPEG}" STREQUAL "")
  set(default_ffmpeg "$ENV{SONARELO_FFMPEG}")
elseif(EXISTS "${sonarelo_cache}/bin/ffmpeg")
  set(default_ffmpeg "${sonarelo_cache}/bin/ffmpeg")
endif()
set(SONARELO_FFMPEG "${default_ffmpeg}" CACHE FILEPATH
  "FFmpeg 7 that the tests run on the host (scripts/setup.sh provides it)")

set(default_ffmpeg_windows "")
if(EXISTS "${sonarelo_cache}/ffmpeg-win64.current")
  file(STRINGS "${sonarelo_cache}/ffmpeg-win64.current" noted LIMIT_COUNT 1)
  if(noted AND EXISTS "${noted}/ffmpeg.exe")
    set(default_ffmpeg_windows "${noted}")
  endif()
endif()
set(SONARELO_FFMPEG_WINDOWS "${default_ffmpeg_windows}" CACHE PATH
  "Folder holding the ffmpeg.exe that ships, with its licences (scripts/ffmpeg-windows.sh prints it)")

# The tests that need the real FFmpeg fail without it instead of skipping, so
# a run that could not check them does not pass. Turn off only on purpose.
option(SONARELO_REQUIRE_FFMPEG "Tests that need the real FFmpeg fail when it is missing" ON)
if(SONARELO_REQUIRE_FFMPEG AND (NOT SONARELO_FFMPEG OR NOT EXISTS "${SONARELO_FFMPEG}"))
  message(WARNING "No FFmpeg 7 for the tests (SONARELO_FFMPEG): the tests that need it will fail. "
    "Run scripts/setup.sh, or configure with -DSONARELO_FFMPEG=PATH.")
endif()
if(SONARELO_REQUIRE_FFMPEG AND WIN32 AND NOT EXISTS "${SONARELO_FFMPEG_WINDOWS}/ffmpeg.exe")
  message(WARNING "No ffmpeg.exe to ship (SONARELO_FFMPEG_WINDOWS): the tests that need it will "
    "fail. Run scripts/setup.sh, or configure with -DSONARELO_FFMPEG_WINDOWS=FOLDER.")
endif()
