# Pipes INPUT through the url-parse tool and compares its output with EXPECTED.
execute_process(COMMAND ${TOOL} INPUT_FILE ${INPUT} OUTPUT_VARIABLE actual RESULT_VARIABLE status)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "url-parse exited with ${status}")
endif()
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "url-parse printed:\n${actual}\nexpected:\n${expected}")
endif()
