# bench/frame_cost.sh fails when a goal is missed and passes when it is met, on a short level
# run. -DFRAME_COST: the frame_cost.sh command line up to the goals and runs; -DWORK: a scratch
# folder.
foreach(var FRAME_COST WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_budget_missed.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# Level 1 entered from the menu and run into for a few frames.
set(run ${WORK}/short_level.txt)
file(WRITE ${run} "1 -\n1 CROSS!\n2 -\n12 RIGHT\n")

# frame_cost(GOAL EXPECTED_STATUS EXPECTED_TEXT): the run with the median goal GOAL must exit
# with EXPECTED_STATUS and say EXPECTED_TEXT.
function(frame_cost goal expected_status expected_text)
  execute_process(COMMAND ${FRAME_COST} --median-ratio ${goal} ${run}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${out}${err}" "${expected_text}" at)
  if(NOT status STREQUAL expected_status OR at EQUAL -1)
    message(FATAL_ERROR "median goal ${goal}: expected status ${expected_status} and "
                        "'${expected_text}', got status ${status}:\n${out}${err}")
  endif()
  message(STATUS "median goal ${goal}: status ${status}, as expected")
endfunction()

frame_cost(1000 1 "short_level: the median frame takes")
frame_cost(1 0 "every goal met")
frame_cost(x 2 "--median-ratio needs a ratio")
