# The soak (tests/soak/): the whole game for many frames on every level on the disc, with
# seeded random input. Under the address sanitizer it plays 20,000 frames a level; elsewhere a
# shorter soak, 2,000 a level, keeps the default test run quick. ZELTO_SOAK_FRAMES overrides.
if(NOT ZELTO_BUILD_TESTS OR NOT ZELTO_BUILD_TOOLS)
  return()
endif()

if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
  set(zelto_soak_default_frames 20000)
else()
  set(zelto_soak_default_frames 2000)
endif()
set(ZELTO_SOAK_FRAMES ${zelto_soak_default_frames} CACHE STRING "Frames the soak test plays on each level")

add_executable(zelto-soak ${PROJECT_SOURCE_DIR}/tests/soak/soak.cpp)
target_include_directories(zelto-soak PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src/platform)
target_link_libraries(zelto-soak PRIVATE zelto_game zelto_platform_headless)
add_dependencies(zelto-soak resources)

add_test(NAME soak COMMAND zelto-soak --frames-per-level ${ZELTO_SOAK_FRAMES} --seed 1
         --runs ${PROJECT_SOURCE_DIR}/tests/runs
         WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(soak PROPERTIES LABELS soak TIMEOUT 5400
  ENVIRONMENT "ZELTO_UMD0=${ZELTO_DISC_DIR}")
