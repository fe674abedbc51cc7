# The frame budget's x86 goals, counted by callgrind (the counts do not depend on the machine's
# load): bench/frame_cost.sh on the pause's run and on Level 14's, the level with the least
# headroom on its median frame, fast against reference; and a goal set out of reach on a short
# run, which must fail. The goals hold for the game as it ships, so only an optimised build
# with link-time optimisation and without a sanitizer is measured. Label budget.
find_program(ZELTO_BUDGET_VALGRIND valgrind)
find_program(ZELTO_BUDGET_BASH bash)
if(NOT ZELTO_BUDGET_VALGRIND OR NOT ZELTO_BUDGET_BASH OR NOT ZELTO_LTO OR ZELTO_REFERENCE_PAINT
   OR ZELTO_MEMORY_STICK OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$"
   OR CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  return()
endif()

set(frame_cost ${ZELTO_BUDGET_BASH} ${PROJECT_SOURCE_DIR}/bench/frame_cost.sh x86
    --host ${CMAKE_BINARY_DIR} --no-build --jobs 2)
add_test(NAME frame_budget_x86
  COMMAND ${frame_cost} ${PROJECT_SOURCE_DIR}/bench/runs/paused.txt
          ${PROJECT_SOURCE_DIR}/tests/runs/Level14.txt)
add_test(NAME frame_budget_x86_goal_missed
  COMMAND ${CMAKE_COMMAND} "-DFRAME_COST=${frame_cost}"
          -DWORK=${CMAKE_BINARY_DIR}/tests/frame_budget_x86_goal_missed
          -P ${CMAKE_CURRENT_LIST_DIR}/check_budget_missed.cmake)
set_tests_properties(frame_budget_x86 frame_budget_x86_goal_missed PROPERTIES
  LABELS budget PROCESSORS 2 TIMEOUT 600)
