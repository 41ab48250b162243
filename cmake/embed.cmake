# sonarelo_embed(TARGET <target> NAME <symbol> FILE <path>)
#
# Builds the bytes of a file into <target> as
#   extern const unsigned char <symbol>[];
#   extern const std::size_t <symbol>_size;
# declared in the generated header "embedded/<symbol>.h" (its folder is added
# to the target's include path, PUBLIC so that an object library passes it on).
# The source is written at build time and again whenever the file changes.
include_guard(GLOBAL)

function(sonarelo_embed)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;NAME;FILE" "")
  if(NOT arg_TARGET OR NOT arg_NAME OR NOT arg_FILE OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "usage: sonarelo_embed(TARGET <target> NAME <symbol> FILE <path>)")
  endif()
  if(NOT arg_NAME MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "sonarelo_embed: '${arg_NAME}' is not a C++ name")
  endif()
  get_filename_component(file "${arg_FILE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "sonarelo_embed: no file ${file}")
  endif()

  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_embedded")
  set(header "${dir}/include/embedded/${arg_NAME}.h")
  set(source "${dir}/${arg_NAME}.cpp")
  get_filename_component(file_name "${file}" NAME)
  # The declarations depend on the name only: written now, and only when changed.
  file(CONFIGURE OUTPUT "${header}" CONTENT "// The bytes of ${file_name}, built into the program. Generated; do not edit.
#pragma once

#include <cstddef>

extern const unsigned char ${arg_NAME}[];
extern const std::size_t ${arg_NAME}_size;
")

  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_file.cmake")
  add_custom_command(OUTPUT "${source}"
    COMMAND "${CMAKE_COMMAND}" "-DINPUT=${file}" "-DOUTPUT=${source}" "-DNAME=${arg_NAME}"
            -P "${script}"
    DEPENDS "${file}" "${script}"
    COMMENT "Embedding ${file_name} as ${arg_NAME}"
    VERBATIM)
  target_sources(${arg_TARGET} PRIVATE "${source}")
  target_include_directories(${arg_TARGET} PUBLIC "${dir}/include")
endfunction()
