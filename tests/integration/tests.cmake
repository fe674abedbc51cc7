# Whole runs of the two programs: zelto-headless for frame counts, captures, input scripts and
# quit signals, zelto (SDL) under SDL's dummy drivers as a smoke test.
find_package(PNG REQUIRED)

add_executable(test_host_runs ${CMAKE_CURRENT_LIST_DIR}/test_host_runs.cpp)
target_include_directories(test_host_runs PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(test_host_runs PRIVATE GTest::gtest GTest::gtest_main PNG::PNG)
set(zelto_sdl_program "")
if(ZELTO_BUILD_SDL)
  set(zelto_sdl_program "$<TARGET_FILE:zelto>")
  add_dependencies(test_host_runs zelto)
endif()
set(zelto_disc_variant 1)
if(ZELTO_MEMORY_STICK)
  set(zelto_disc_variant 0)
endif()
target_compile_definitions(test_host_runs PRIVATE
  ZELTO_HEADLESS_PROGRAM="$<TARGET_FILE:zelto-headless>"
  ZELTO_SDL_PROGRAM="${zelto_sdl_program}"
  ZELTO_DISC_VARIANT=${zelto_disc_variant}
  ZELTO_BINARY_DIR="${CMAKE_BINARY_DIR}"
  ZELTO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  ZELTO_DISC_DIR="${ZELTO_DISC_DIR}")
add_dependencies(test_host_runs zelto-headless resources)
gtest_discover_tests(test_host_runs
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  PROPERTIES TIMEOUT 120
  DISCOVERY_TIMEOUT 60)

# The SDL backend's keyboard and controller handling, with a virtual controller.
if(ZELTO_BUILD_SDL)
  add_executable(test_platform_sdl_pad ${CMAKE_CURRENT_LIST_DIR}/test_platform_sdl_pad.cpp)
  target_link_libraries(test_platform_sdl_pad PRIVATE zelto_platform_sdl GTest::gtest GTest::gtest_main)
  gtest_discover_tests(test_platform_sdl_pad
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy"
    DISCOVERY_TIMEOUT 60)
endif()
