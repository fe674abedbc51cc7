# The frame budget: the painting mode, a second headless program that paints the slow, literal
# way beside the fast one, the check that both show the same frames, and what the frame-cost
# benchmarks need.
#
# ZELTO_REFERENCE_PAINT=ON builds the whole game with every painted pixel going through
# color_interpolate, with no shortcut. The default build uses the fast paths; both give the
# same pictures. zelto-headless-reference is always the reference painting, so one build tree
# can compare the two.
option(ZELTO_REFERENCE_PAINT "Paint every pixel through color_interpolate, with no fast path" OFF)
if(ZELTO_REFERENCE_PAINT)
  target_compile_definitions(zelto_game PRIVATE ZELTO_REFERENCE_PAINT)
endif()

add_library(zelto_game_reference STATIC ${ZELTO_GAME_SOURCES})
target_include_directories(zelto_game_reference PUBLIC ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(zelto_game_reference
  PUBLIC ZELTO_RESOURCE_ROOT="${ZELTO_RESOURCE_ROOT}" PRIVATE ZELTO_REFERENCE_PAINT)

add_executable(zelto-headless-reference ${PROJECT_SOURCE_DIR}/main/main.cpp)
target_link_libraries(zelto-headless-reference PRIVATE zelto_game_reference zelto_platform_headless)

# The workload: every committed run of a level, and the frame-cost runs of the menu and the
# pause. Each is played by both programs, and every shown frame's hash must be the same.
if(ZELTO_BUILD_TESTS)
  file(GLOB ZELTO_BUDGET_RUNS CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tests/runs/*.txt ${PROJECT_SOURCE_DIR}/bench/runs/*.txt)
  foreach(run ${ZELTO_BUDGET_RUNS})
    get_filename_component(name ${run} NAME_WE)
    add_test(NAME paint_reference_frames_${name}
      COMMAND ${CMAKE_COMMAND}
              -DFAST=$<TARGET_FILE:zelto-headless>
              -DREFERENCE=$<TARGET_FILE:zelto-headless-reference>
              -DRUN=${run} -DDISC=${ZELTO_DISC_DIR}
              -DWORK=${CMAKE_BINARY_DIR}/tests/paint_reference_frames/${name}
              -P ${PROJECT_SOURCE_DIR}/tests/paint/check_frames.cmake)
    set_tests_properties(paint_reference_frames_${name} PROPERTIES TIMEOUT 600 LABELS paint)
  endforeach()
endif()

# The benchmarks: pixman's solid OVER beside the game's painting. pixman comes with
# scripts/install-deps --budget; without it that one benchmark is left out.
function(zelto_budget_link_benches)
  if(TARGET bench_paint_pixman)
    pkg_check_modules(PIXMAN IMPORTED_TARGET pixman-1)
    if(PIXMAN_FOUND)
      target_link_libraries(bench_paint_pixman PRIVATE PkgConfig::PIXMAN)
    else()
      message(STATUS "pixman-1 not found: bench_paint_pixman is not built")
      set_target_properties(bench_paint_pixman PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zelto_budget_link_benches)
