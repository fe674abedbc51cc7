# zelto-runfinder: plays and searches input scripts for the shipped levels in-process, to find
# and check the runs under tests/runs/.
if(NOT ZELTO_BUILD_TOOLS)
  return()
endif()

add_executable(zelto-runfinder
  ${PROJECT_SOURCE_DIR}/tools/runfinder/run_sim.cpp
  ${PROJECT_SOURCE_DIR}/tools/runfinder/run_search.cpp
  ${PROJECT_SOURCE_DIR}/tools/runfinder/zelto_runfinder.cpp)
target_include_directories(zelto-runfinder PRIVATE ${PROJECT_SOURCE_DIR}/src/platform
                                                  ${PROJECT_SOURCE_DIR}/tools/runfinder)
target_link_libraries(zelto-runfinder PRIVATE zelto_game zelto_platform_headless)
target_compile_definitions(zelto-runfinder PRIVATE ZELTO_DEFAULT_DISC="${ZELTO_DISC_DIR}")
add_dependencies(zelto-runfinder resources)
