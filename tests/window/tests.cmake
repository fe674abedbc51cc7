# The window's console time: the blank's pacing with a clock of the test's own, the clock a
# replay's starting state chooses, and each
# committed run played in zelto on a loaded CPU against zelto-headless (label window_load; about
# ten seconds of real time each, one test per run so that they go side by side).
if(NOT ZELTO_BUILD_SDL)
  return()
endif()

add_executable(test_vblank_pacer ${CMAKE_CURRENT_LIST_DIR}/test_vblank_pacer.cpp)
target_include_directories(test_vblank_pacer PRIVATE ${PROJECT_SOURCE_DIR}/src/platform)
target_link_libraries(test_vblank_pacer PRIVATE zelto_platform_sdl GTest::gtest GTest::gtest_main)
gtest_discover_tests(test_vblank_pacer DISCOVERY_TIMEOUT 60)

add_executable(test_window_clock ${CMAKE_CURRENT_LIST_DIR}/test_window_clock.cpp)
target_include_directories(test_window_clock PRIVATE ${PROJECT_SOURCE_DIR}/src/platform)
target_link_libraries(test_window_clock PRIVATE zelto_platform_sdl GTest::gtest GTest::gtest_main)
gtest_discover_tests(test_window_clock DISCOVERY_TIMEOUT 60)

if(ZELTO_MEMORY_STICK OR NOT ZELTO_BUILD_TOOLS)
  return()
endif()
file(GLOB zelto_window_runs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/runs/Level*.txt)
list(SORT zelto_window_runs COMPARE NATURAL)
set(zelto_window_index 0)
foreach(run ${zelto_window_runs})
  get_filename_component(name ${run} NAME_WE)
  add_test(NAME window_steady_under_load_${name}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/steady_under_load.sh
            $<TARGET_FILE:zelto> $<TARGET_FILE:zelto-headless> ${ZELTO_DISC_DIR} ${run}
            ${CMAKE_BINARY_DIR}/tests/window_under_load/${name} ${zelto_window_index}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(window_steady_under_load_${name} PROPERTIES
    LABELS window_load TIMEOUT 120 SKIP_RETURN_CODE 77)
  math(EXPR zelto_window_index "${zelto_window_index} + 1")
endforeach()
