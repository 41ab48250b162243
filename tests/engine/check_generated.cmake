# Runs the AAC codebook generator into OUT and fails unless it writes exactly
# the committed table.
execute_process(COMMAND ${PYTHON} ${SOURCE}/tools/gen_aac_codebooks.py ${SOURCE}/tools/aac_codebooks.txt ${OUT}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the generator failed its checks")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${SOURCE}/src/engine/aac/codebooks.inc
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "src/engine/aac/codebooks.inc is not what tools/gen_aac_codebooks.py writes")
endif()
