# The build's removal of stale level files (cmake/prune_levels.cmake) on a folder of its own:
# a level whose map is gone is removed; the levels of the maps, and files that are not .level
# files (a compiler's temporary, a note), stay.
#   cmake -DSCRIPT=<prune_levels.cmake> -DWORK=<folder> -P check_prune_levels.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/levels")
foreach(name Level1.level Level2.level Deleted.level Level10.level.old Level1.level.Ab12Cd notes.txt)
  file(WRITE "${WORK}/levels/${name}" "${name}")
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -DLEVELS_DIR=${WORK}/levels -DKEEP=Level1,Level2 -P ${SCRIPT}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "prune_levels.cmake failed (status ${status}):\n${out}")
endif()
file(GLOB left RELATIVE "${WORK}/levels" "${WORK}/levels/*")
list(SORT left)
set(expected Level1.level Level1.level.Ab12Cd Level10.level.old Level2.level notes.txt)
if(NOT left STREQUAL expected)
  message(FATAL_ERROR "after pruning, expected the files\n  ${expected}\ngot\n  ${left}")
endif()
if(NOT out MATCHES "Deleted.level: no map assets/levels/Deleted.tmj gives it")
  message(FATAL_ERROR "the removal was not reported; the output was:\n${out}")
endif()

# A map folder with no maps at all leaves no level behind.
execute_process(
  COMMAND ${CMAKE_COMMAND} -DLEVELS_DIR=${WORK}/levels -DKEEP= -P ${SCRIPT}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB left RELATIVE "${WORK}/levels" "${WORK}/levels/*.level")
if(NOT status EQUAL 0 OR left)
  message(FATAL_ERROR "with no maps, expected no .level file, got '${left}' (status ${status}):\n${out}")
endif()
