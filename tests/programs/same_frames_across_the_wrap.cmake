# Plays a committed run with zelto-headless twice: with the microsecond clock starting at 0,
# and starting so close below 2^32 that it wraps during the level. Every frame's delta must
# stay one blank period, so both runs must show exactly the same frames.
#
#   cmake -DPROGRAM=<zelto-headless> -DRUN=<input script> -DDISC=<disc folder>
#         -DCLOCK_START=<microseconds> -DWORK=<scratch folder> -P same_frames_across_the_wrap.cmake
include(${CMAKE_CURRENT_LIST_DIR}/frame_hashes.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

foreach(start 0 ${CLOCK_START})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ZELTO_UMD0=${DISC} ZELTO_INPUT=${RUN}
            ZELTO_CLOCK_START=${start} ZELTO_FRAME_HASHES=${WORK}/hashes_${start}.txt
            ${PROGRAM}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the run with the clock starting at ${start} ended with ${status}:\n${output}")
  endif()
endforeach()

zelto_read_frame_hashes(${WORK}/hashes_0.txt straight)
zelto_read_frame_hashes(${WORK}/hashes_${CLOCK_START}.txt across)
list(LENGTH straight frames)
list(LENGTH across frames_across)
if(frames EQUAL 0 OR NOT frames EQUAL frames_across)
  message(FATAL_ERROR "expected the same number of frames, got ${frames} and ${frames_across}")
endif()
math(EXPR last "${frames} - 1")
foreach(i RANGE ${last})
  list(GET straight ${i} a)
  list(GET across ${i} b)
  if(NOT a STREQUAL b)
    math(EXPR frame "${i} + 1")
    message(FATAL_ERROR "frame ${frame} differs across the wrap: ${a} without, ${b} with it")
  endif()
endforeach()
message(STATUS "${frames} frames, the same with the clock started at ${CLOCK_START}")
