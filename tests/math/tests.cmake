# The game's sine, cosine and log10 against MPFR (scripts/install-deps --test installs it).
# test_fmath plays the committed runs with its own build of the game, which records every
# argument the game passes to them.
pkg_check_modules(MPFR IMPORTED_TARGET mpfr)
if(NOT MPFR_FOUND)
  message(STATUS "MPFR not found: test_fmath is not built (scripts/install-deps --test)")
  return()
endif()

add_library(zelto_game_fmath_trace STATIC ${ZELTO_GAME_SOURCES})
target_include_directories(zelto_game_fmath_trace PUBLIC ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(zelto_game_fmath_trace
  PUBLIC ZELTO_RESOURCE_ROOT="${ZELTO_RESOURCE_ROOT}" PRIVATE ZELTO_FMATH_TRACE)

add_executable(test_fmath ${CMAKE_CURRENT_LIST_DIR}/test_fmath.cpp)
target_include_directories(test_fmath PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(test_fmath PRIVATE zelto_game_fmath_trace zelto_platform_headless
                                         PkgConfig::MPFR GTest::gtest GTest::gtest_main)
target_compile_definitions(test_fmath PRIVATE ZELTO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(test_fmath resources)
gtest_discover_tests(test_fmath
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  PROPERTIES ENVIRONMENT "ZELTO_UMD0=${CMAKE_BINARY_DIR}/disc" TIMEOUT 600
  DISCOVERY_TIMEOUT 60)
