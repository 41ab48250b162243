# The Windows distribution: a folder with the program and its command line,
# the ffmpeg.exe they run
# (built from Debian's sources by scripts/ffmpeg-windows.sh, with its licences
# and the note of its sources) and a note for the user; a zip of it; and an
# installer made of the same folder.
set(dist_name "Sonarelo-MP3-MP4-${PROJECT_VERSION}-win64")
# The note for the user names the version it came with.
configure_file(${CMAKE_SOURCE_DIR}/resources/LEEME.txt.in ${CMAKE_BINARY_DIR}/generated/LEEME.txt @ONLY)
set(dist_dir ${CMAKE_BINARY_DIR}/dist/${dist_name})
set(ffmpeg_files ffmpeg.exe LICENCIA-FFmpeg.txt LICENCIA-LAME.txt FFMPEG-FUENTES.txt)
list(TRANSFORM ffmpeg_files PREPEND "${SONARELO_FFMPEG_WINDOWS}/" OUTPUT_VARIABLE ffmpeg_paths)
add_custom_target(package_windows
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${dist_dir} ${CMAKE_BINARY_DIR}/dist/${dist_name}.zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${dist_dir}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:sonarelo> $<TARGET_FILE:sonarelo-cli> ${dist_dir}/
  COMMAND ${CMAKE_COMMAND} -E copy ${ffmpeg_paths} ${dist_dir}/
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/generated/LEEME.txt ${dist_dir}/
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/dist
    ${CMAKE_COMMAND} -E tar cf ${dist_name}.zip --format=zip ${dist_name}
  DEPENDS sonarelo sonarelo-cli
  COMMENT "Windows distribution in ${CMAKE_BINARY_DIR}/dist"
  VERBATIM)

# The installer (NSIS, for the current user), from the same folder.
find_program(MAKENSIS makensis)
find_program(ICOTOOL icotool)
if(MAKENSIS AND ICOTOOL)
  set(installer ${CMAKE_BINARY_DIR}/dist/Sonarelo-MP3-MP4-${PROJECT_VERSION}-instalador.exe)
  set(installer_icon ${CMAKE_BINARY_DIR}/dist/sonarelo.ico)
  set(icons icon-16.png icon-24.png icon-32.png icon-48.png icon-64.png icon-128.png icon-256.png)
  list(TRANSFORM icons PREPEND ${CMAKE_SOURCE_DIR}/resources/)
  add_custom_target(installer
    COMMAND ${ICOTOOL} -c -o ${installer_icon} ${icons}
    COMMAND ${MAKENSIS} -V2 -WX -DVERSION=${PROJECT_VERSION} -DDIST=${dist_dir}
      -DICON=${installer_icon} -DOUTFILE=${installer} ${CMAKE_SOURCE_DIR}/packaging/installer.nsi
    COMMENT "Windows installer: ${installer}"
    VERBATIM)
  add_dependencies(installer package_windows)
endif()
