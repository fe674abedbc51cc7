# Plays one input script with the fast and with the reference painting and requires the same
# hash for every shown frame. -DFAST, -DREFERENCE: the two programs; -DRUN: the script;
# -DDISC: the folder mapped to umd0:/; -DWORK: a scratch folder.
foreach(var FAST REFERENCE RUN DISC WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_frames.cmake needs -D${var}=...")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/frame_hashes.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

foreach(mode fast reference)
  if(mode STREQUAL "fast")
    set(program ${FAST})
  else()
    set(program ${REFERENCE})
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ZELTO_UMD0=${DISC} ZELTO_INPUT=${RUN}
            ZELTO_FRAME_HASHES=${WORK}/${mode}.hashes ${program}
    RESULT_VARIABLE status
    OUTPUT_FILE ${WORK}/${mode}.out
    ERROR_FILE ${WORK}/${mode}.err)
  if(NOT status EQUAL 0)
    file(READ ${WORK}/${mode}.err err)
    message(FATAL_ERROR "${mode} painting: ${program} on ${RUN} exited with ${status}: ${err}")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/fast.hashes ${WORK}/reference.hashes
                RESULT_VARIABLE differ)
zelto_read_frame_hashes(${WORK}/fast.hashes fast_hashes)
list(LENGTH fast_hashes n_fast)
if(n_fast EQUAL 0)
  message(FATAL_ERROR "${RUN}: no frame was shown")
endif()
if(differ EQUAL 0)
  message(STATUS "${RUN}: ${n_fast} frames, the same in both paintings")
  return()
endif()

# Name the first frame that differs.
zelto_read_frame_hashes(${WORK}/reference.hashes reference_hashes)
list(LENGTH reference_hashes n_reference)
set(n ${n_fast})
if(n_reference LESS n)
  set(n ${n_reference})
endif()
math(EXPR last "${n} - 1")
foreach(i RANGE ${last})
  list(GET fast_hashes ${i} f)
  list(GET reference_hashes ${i} r)
  if(NOT f STREQUAL r)
    math(EXPR frame "${i} + 1")
    message(FATAL_ERROR "${RUN}: frame ${frame} differs: reference hash ${r}, fast hash ${f}")
  endif()
endforeach()
message(FATAL_ERROR "${RUN}: the fast painting showed ${n_fast} frames, the reference ${n_reference}")
