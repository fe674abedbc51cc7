# The exhaustive check of the game's sine, cosine and log10 against MPFR (bench/fmath), built
# with the benchmarks when MPFR is installed (scripts/install-deps --test). Run it by hand:
# build/default/fmath_exhaustive [--threads N].
if(NOT ZELTO_BUILD_BENCH)
  return()
endif()
pkg_check_modules(MPFR IMPORTED_TARGET mpfr)
if(NOT MPFR_FOUND)
  message(STATUS "MPFR not found: fmath_exhaustive is not built (scripts/install-deps --test)")
  return()
endif()
add_executable(fmath_exhaustive ${PROJECT_SOURCE_DIR}/bench/fmath/fmath_exhaustive.cpp)
target_include_directories(fmath_exhaustive PRIVATE ${PROJECT_SOURCE_DIR}/tests
                                                    ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(fmath_exhaustive PRIVATE zelto_game PkgConfig::MPFR Threads::Threads m)
