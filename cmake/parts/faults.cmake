# Faults of the host (tests/faults/). The headless ones played in the game's process are a unit
# test, tests/unit/test_faults.cpp. Here: a whole run of zelto-headless across the wrap of the
# microsecond clock, and, on the real SDL console under SDL's dummy video driver, no audio
# device, a controller unplugged and plugged in again while playing, and the window closed in
# the middle of a frame.
if(NOT ZELTO_BUILD_TESTS OR NOT ZELTO_BUILD_TOOLS)
  return()
endif()

# Level 2's run wraps the clock about 200 frames in, in the middle of the level.
if(EXISTS ${PROJECT_SOURCE_DIR}/tests/runs/Level2.txt AND NOT ZELTO_MEMORY_STICK)
  math(EXPR zelto_wrap_start "4294967296 - 16667 * 200 - 5000")
  add_test(NAME faults_same_frames_across_the_clock_wrap
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:zelto-headless>
            -DRUN=${PROJECT_SOURCE_DIR}/tests/runs/Level2.txt -DDISC=${ZELTO_DISC_DIR}
            -DCLOCK_START=${zelto_wrap_start} -DWORK=${CMAKE_BINARY_DIR}/tests/faults/clock_wrap
            -P ${PROJECT_SOURCE_DIR}/tests/faults/same_frames_across_the_wrap.cmake)
  set_tests_properties(faults_same_frames_across_the_clock_wrap PROPERTIES LABELS faults TIMEOUT 300)
endif()

if(NOT ZELTO_BUILD_SDL)
  return()
endif()

find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(test_faults_sdl ${PROJECT_SOURCE_DIR}/tests/faults/test_faults_sdl.cpp)
target_include_directories(test_faults_sdl PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(test_faults_sdl PRIVATE zelto_game zelto_platform_sdl GTest::gtest GTest::gtest_main)
target_compile_definitions(test_faults_sdl PRIVATE
  ZELTO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZELTO_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(test_faults_sdl resources)
gtest_discover_tests(test_faults_sdl
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  PROPERTIES LABELS faults TIMEOUT 300
  DISCOVERY_TIMEOUT 60)
