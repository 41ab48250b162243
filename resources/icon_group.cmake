# Writes the directory of the icon group (RT_GROUP_ICON 2) as resource-script
# data, from the RT_ICON lines of the resource script: one entry per picture,
# with its size in pixels and in bytes. Run by the build:
#   cmake -DRC=<sonarelo.rc> -DOUTPUT=<sonarelo_icon_group.rc> -P icon_group.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var RC OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "icon_group.cmake needs -D${var}=...")
  endif()
endforeach()

get_filename_component(dir "${RC}" DIRECTORY)
file(STRINGS "${RC}" icon_lines REGEX "^[ \t]*[0-9]+[ \t]+3[ \t]+\"[^\"]+\"")
list(LENGTH icon_lines count)
if(count EQUAL 0)
  message(FATAL_ERROR "${RC}: no RT_ICON picture")
endif()

# Bytes are packed by twos into the script's 16-bit words, low byte first;
# an "L" makes a 32-bit word.
set(entries "")
foreach(line IN LISTS icon_lines)
  string(REGEX MATCH "^[ \t]*([0-9]+)[ \t]+3[ \t]+\"([^\"]+)\"" _ "${line}")
  set(id "${CMAKE_MATCH_1}")
  set(picture "${dir}/${CMAKE_MATCH_2}")
  file(SIZE "${picture}" bytes)
  # A PNG starts with its signature and the IHDR chunk: width, height (32-bit
  # big-endian), bit depth, colour type.
  file(READ "${picture}" head LIMIT 26 HEX)
  string(SUBSTRING "${head}" 0 32 signature)
  if(NOT signature STREQUAL "89504e470d0a1a0a0000000d49484452")
    message(FATAL_ERROR "${picture}: not a PNG file")
  endif()
  string(SUBSTRING "${head}" 32 8 width)
  string(SUBSTRING "${head}" 40 8 height)
  string(SUBSTRING "${head}" 48 4 format)
  math(EXPR width "0x${width}")
  math(EXPR height "0x${height}")
  if(NOT width EQUAL height OR width GREATER 256 OR NOT format STREQUAL "0806")
    message(FATAL_ERROR "${picture}: an icon picture must be square, at most 256 pixels, "
                        "8-bit RGBA")
  endif()
  # 256 pixels is written as 0.
  math(EXPR size_byte "${width} % 256")
  math(EXPR width_height "${size_byte} * 257" OUTPUT_FORMAT HEXADECIMAL)
  # width and height, colour count and reserved (0), planes, bits a pixel,
  # size in bytes, id.
  string(APPEND entries "  ${width_height}, 0, 1, 32, ${bytes}L, ${id},  // ${width} px\n")
endforeach()
string(REGEX REPLACE ",  // ([0-9]+ px)\n$" "   // \\1\n" entries "${entries}")

get_filename_component(rc_name "${RC}" NAME)
file(WRITE "${OUTPUT}" "// Written by the build from ${rc_name}; do not edit.
2 14
BEGIN
  0, 1, ${count},  // reserved, type (icon), number of pictures
${entries}END
")
