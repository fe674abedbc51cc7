# Runs a program that must fail (any non-zero status or a signal) with a message matching a
# pattern. -DPROGRAM: the program; -DARGS: its arguments (a list); -DPATTERN: the regular
# expression its standard error must match.
foreach(var PROGRAM PATTERN)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "expect_failure.cmake needs -D${var}=...")
  endif()
endforeach()
execute_process(COMMAND ${PROGRAM} ${ARGS} RESULT_VARIABLE status OUTPUT_QUIET
                ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} succeeded; it must fail with '${PATTERN}'. It said:\n${err}")
endif()
if(NOT err MATCHES "${PATTERN}")
  message(FATAL_ERROR "${PROGRAM} failed (${status}) without '${PATTERN}'. It said:\n${err}")
endif()
message(STATUS "${PROGRAM} failed as expected (${status})")
