# Plays a level's committed run once in zelto-headless (the console's game: no extras) on a stick
# of its own and keeps its ghost as the level's par ghost on the disc.
#   cmake -DHEADLESS=... -DDISC=... -DRUN=... -DLEVEL=<n> -DWORK=... -DOUT=... -P par_ghost.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=ZELTO_EXTRAS --unset=ZELTO_GHOST --unset=ZELTO_MAP
          --unset=ZELTO_REPLAY --unset=ZELTO_RECORD --unset=ZELTO_CAPTURE --unset=ZELTO_FRAMES
          ZELTO_UMD0=${DISC} ZELTO_MS0=${WORK} ZELTO_INPUT=${RUN} ${HEADLESS}
  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "par ghost of level ${LEVEL}: ${RUN} failed (${result}): ${errors}")
endif()
if(LEVEL LESS 10)
  set(number 0${LEVEL})
else()
  set(number ${LEVEL})
endif()
file(GLOB ghosts ${WORK}/PSP/SAVEDATA/ZELTO/level${number}-*.ghost)
list(LENGTH ghosts count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "par ghost of level ${LEVEL}: ${RUN} kept ${count} ghosts, not one")
endif()
get_filename_component(out_dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
file(COPY_FILE ${ghosts} ${OUT})
file(REMOVE_RECURSE ${WORK})
