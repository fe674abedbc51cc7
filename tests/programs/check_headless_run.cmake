# Runs zelto-headless for three frames and checks what its start-up printed.
#   -DPROGRAM=<zelto-headless> -DROOT=<resource root> -DWORK=<scratch folder>
#   -DMODE=empty      every asset missing: one line per sprite, then per sound, in table order
#   -DMODE=built      the build's own disc folder: nothing printed
#   -DMODE=installed  cmake --install of -DBUILD=<build dir> into WORK, the installed program
#                     run with no settings: nothing printed
# The run must also show its three frames (one hash each) and end with status 0.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/frame_hashes.cmake)

set(sprite_names
  Character_Idle1 Character_Idle2 Character_Run1 Character_Run2
  Character_Jump Character_Fall Character_Swing
  Objective_Default Objective_InRange Objective_Active1 Objective_Active3
  Goal_Inactive Goal_Active
  Number_0 Number_1 Number_2 Number_3 Number_4
  Number_5 Number_6 Number_7 Number_8 Number_9
  MenuButton_Off MenuButton_On)
set(sound_names Chime_InRange Chime_All)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
foreach(variable ZELTO_UMD0 ZELTO_MS0 ZELTO_INPUT ZELTO_CAPTURE ZELTO_CAPTURE_FRAMES
                 ZELTO_CLOCK_START ZELTO_AUDIO_LOG)
  unset(ENV{${variable}})
endforeach()

set(expected "")
if(MODE STREQUAL "empty")
  file(MAKE_DIRECTORY ${WORK}/empty)
  set(ENV{ZELTO_UMD0} ${WORK}/empty)
  set(ENV{ZELTO_MS0} ${WORK}/empty)
  foreach(name ${sprite_names})
    string(APPEND expected "Sprite ${ROOT}sprites/${name}.sprite couldn't be loaded\n")
  endforeach()
  foreach(name ${sound_names})
    string(APPEND expected "Sound ${ROOT}sounds/${name}.mp3 couldn't be loaded\n")
  endforeach()
elseif(MODE STREQUAL "built")
  # Nothing set: the program finds the disc folder beside itself.
elseif(MODE STREQUAL "installed")
  execute_process(
    COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix
    RESULT_VARIABLE status OUTPUT_VARIABLE install_output ERROR_VARIABLE install_output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${status}):\n${install_output}")
  endif()
  set(PROGRAM ${WORK}/prefix/bin/${PROGRAM})
else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()

set(ENV{ZELTO_FRAMES} 3)
set(ENV{ZELTO_FRAME_HASHES} ${WORK}/hashes.txt)
execute_process(
  COMMAND ${PROGRAM}
  RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE errors
  TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with status ${status}\nstderr:\n${errors}")
endif()
if(NOT printed STREQUAL expected)
  message(FATAL_ERROR "standard output: expected\n${expected}got\n${printed}")
endif()
zelto_read_frame_hashes(${WORK}/hashes.txt hashes)
list(LENGTH hashes frames)
if(NOT frames EQUAL 3)
  message(FATAL_ERROR "expected 3 frames shown, got ${frames}")
endif()
message(STATUS "${MODE}: ${frames} frames, standard output as expected")
