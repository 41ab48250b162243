# The Windows distribution: a folder with the program and a note on FFmpeg,
# and a zip of it. FFmpeg is not ours and is not included.
set(dist_name "Sonarelo-MP3-MP4-${PROJECT_VERSION}-win64")
set(dist_dir ${CMAKE_BINARY_DIR}/dist/${dist_name})
add_custom_target(package_windows
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${dist_dir} ${CMAKE_BINARY_DIR}/dist/${dist_name}.zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${dist_dir}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:sonarelo> ${dist_dir}/
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/LEEME.txt ${dist_dir}/
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/dist
    ${CMAKE_COMMAND} -E tar cf ${dist_name}.zip --format=zip ${dist_name}
  DEPENDS sonarelo
  COMMENT "Windows distribution in ${CMAKE_BINARY_DIR}/dist"
  VERBATIM)
