# What scripts/setup.sh builds once and keeps outside the clone (the folder
# scripts/env.sh names): the FFmpeg 7 wrapper the host tests run, the
# ffmpeg.exe that ships and its Linux twin. A plain configure finds them there;
# -D overrides.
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

# The folder of the last build of scripts/ffmpeg-build.sh for a system, when
# it still holds the program.
function(sonarelo_noted_ffmpeg out name program)
  set(found "")
  if(EXISTS "${sonarelo_cache}/ffmpeg-${name}.current")
    file(STRINGS "${sonarelo_cache}/ffmpeg-${name}.current" noted LIMIT_COUNT 1)
    if(noted AND EXISTS "${noted}/${program}")
      set(found "${noted}")
    endif()
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

sonarelo_noted_ffmpeg(default_ffmpeg_windows win64 ffmpeg.exe)
set(SONARELO_FFMPEG_WINDOWS "${default_ffmpeg_windows}" CACHE PATH
  "Folder holding the ffmpeg.exe that ships, with its licences (scripts/ffmpeg-windows.sh prints it)")

# The same FFmpeg built for Linux, which the host build puts beside its
# sonarelo-cli; left empty, nothing is put there.
if(NOT WIN32)
  sonarelo_noted_ffmpeg(default_ffmpeg_linux linux64 ffmpeg)
  set(SONARELO_FFMPEG_LINUX "${default_ffmpeg_linux}" CACHE PATH
    "Folder holding the static Linux FFmpeg put beside sonarelo-cli (scripts/ffmpeg-linux.sh prints it)")
  if(SONARELO_FFMPEG_LINUX AND NOT EXISTS "${SONARELO_FFMPEG_LINUX}/ffmpeg")
    message(WARNING "SONARELO_FFMPEG_LINUX holds no ffmpeg: nothing is put beside sonarelo-cli.")
  endif()
endif()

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
