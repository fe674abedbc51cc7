# The window end-to-end test: the real zelto under Xvfb, played with key events from xdotool,
# its screenshots (xwd) checked against zelto-headless captures by e2e_window_tool, which also
# closes the window as a window manager would. Xvfb, xdotool and xwd are looked for when the
# test runs: without them it is reported as skipped (scripts/install-deps --test installs them).
if(NOT ZELTO_BUILD_TESTS OR NOT ZELTO_BUILD_SDL)
  return()
endif()

find_package(PNG REQUIRED)
find_package(X11)
if(NOT X11_FOUND)
  message(STATUS "Window end-to-end test left out: no Xlib (libx11-dev)")
  return()
endif()

add_executable(e2e_window_tool ${PROJECT_SOURCE_DIR}/tests/e2e/window_tool.cpp)
target_link_libraries(e2e_window_tool PRIVATE PNG::PNG X11::X11)

foreach(program Xvfb xdotool xwd)
  find_program(ZELTO_E2E_${program} ${program})
  if(NOT ZELTO_E2E_${program})
    message(STATUS "Window end-to-end test will be skipped: ${program} not found "
                   "(scripts/install-deps --test installs it)")
  endif()
endforeach()

set(zelto_e2e_variant "")
if(ZELTO_MEMORY_STICK)
  set(zelto_e2e_variant memory-stick)
endif()
add_test(NAME window_e2e
  COMMAND ${PROJECT_SOURCE_DIR}/tests/e2e/window_e2e.sh
          $<TARGET_FILE:zelto> $<TARGET_FILE:zelto-headless> $<TARGET_FILE:e2e_window_tool>
          ${CMAKE_BINARY_DIR}/tests/e2e/window ${zelto_e2e_variant}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(window_e2e PROPERTIES
  ENVIRONMENT "ZELTO_UMD0=${ZELTO_DISC_DIR}"
  SKIP_RETURN_CODE 77
  TIMEOUT 180
  LABELS "e2e")
