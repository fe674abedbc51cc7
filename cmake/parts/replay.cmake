# Replays (ZELTO_RECORD, ZELTO_REPLAY): the recorder names the build and hashes the game's level
# folder, so both come from here; and the whole-run tests of recording and playing back.
set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/platform/common/replay_host.cpp
  TARGET_DIRECTORY zelto_platform_common
  APPEND PROPERTY COMPILE_DEFINITIONS
    ZELTO_REPLAY_BUILD="Zelto ${PROJECT_VERSION}"
    ZELTO_REPLAY_LEVELS_DIR="${ZELTO_RESOURCE_ROOT}levels")

if(NOT ZELTO_BUILD_TESTS OR NOT ZELTO_BUILD_TOOLS)
  return()
endif()

find_package(GTest REQUIRED)
include(GoogleTest)

# Runs of zelto-headless: a script's run recorded and played back, and the replays it must
# refuse or fail (a changed level, a changed frame, a cut file).
add_executable(test_replay_runs ${PROJECT_SOURCE_DIR}/tests/replay/test_replay_runs.cpp)
target_include_directories(test_replay_runs PRIVATE ${PROJECT_SOURCE_DIR}/src/platform ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(test_replay_runs PRIVATE zelto_platform_headless GTest::gtest GTest::gtest_main)
target_compile_definitions(test_replay_runs PRIVATE
  ZELTO_HEADLESS_PROGRAM="$<TARGET_FILE:zelto-headless>"
  ZELTO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  ZELTO_BINARY_DIR="${CMAKE_BINARY_DIR}"
  ZELTO_DISC_DIR="${ZELTO_DISC_DIR}")
add_dependencies(test_replay_runs zelto-headless resources)
gtest_discover_tests(test_replay_runs
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  PROPERTIES TIMEOUT 120
  DISCOVERY_TIMEOUT 60)
set(zelto_replay_sdl_program "")
if(ZELTO_BUILD_SDL)
  set(zelto_replay_sdl_program "$<TARGET_FILE:zelto>")
  add_dependencies(test_replay_runs zelto)
endif()
target_compile_definitions(test_replay_runs PRIVATE ZELTO_SDL_PROGRAM="${zelto_replay_sdl_program}")
