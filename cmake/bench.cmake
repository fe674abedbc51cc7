# One Google Benchmark executable per file under bench/, linked with the game and the headless
# platform. Run them by hand: build/default/bench_<name>.
find_package(benchmark REQUIRED)
file(GLOB ZELTO_BENCHES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cpp)
foreach(bench_source ${ZELTO_BENCHES})
  get_filename_component(bench_name ${bench_source} NAME_WE)
  add_executable(${bench_name} ${bench_source})
  target_include_directories(${bench_name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support
                                                   ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${bench_name} PRIVATE zelto_game zelto_platform_headless benchmark::benchmark)
endforeach()

# pixman's solid OVER beside the game's painting. pixman comes with scripts/install-deps
# --budget; without it that one benchmark is left out.
pkg_check_modules(PIXMAN IMPORTED_TARGET pixman-1)
if(PIXMAN_FOUND)
  target_link_libraries(bench_paint_pixman PRIVATE PkgConfig::PIXMAN)
else()
  message(STATUS "pixman-1 not found: bench_paint_pixman is not built")
  set_target_properties(bench_paint_pixman PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()

# Lint and map reading for large walls.
if(TARGET zelto_level_file)
  target_link_libraries(bench_lint PRIVATE zelto_level_file)
else()
  set_target_properties(bench_lint PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()

# The exhaustive check of the game's sine, cosine and log10 against MPFR (bench/fmath), built
# when MPFR is installed (scripts/install-deps --test). Run it by hand:
# build/default/fmath_exhaustive [--threads N].
pkg_check_modules(MPFR IMPORTED_TARGET mpfr)
if(MPFR_FOUND)
  add_executable(fmath_exhaustive ${PROJECT_SOURCE_DIR}/bench/fmath/fmath_exhaustive.cpp)
  target_include_directories(fmath_exhaustive PRIVATE ${PROJECT_SOURCE_DIR}/tests/support
                                                      ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(fmath_exhaustive PRIVATE zelto_game PkgConfig::MPFR Threads::Threads m)
else()
  message(STATUS "MPFR not found: fmath_exhaustive is not built (scripts/install-deps --test)")
endif()

# The verifier's speed (bench/bench_verify.cpp): the run replays' library before the game it
# calls into; it records its runs with zelto-headless from the committed and the bench runs.
if(TARGET zelto_run)
  target_link_libraries(bench_verify PRIVATE zelto_run zelto_game zelto_platform_headless)
  target_compile_definitions(bench_verify PRIVATE ZELTO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(bench_verify zelto-headless resources)
  # Built as the verifier is: with the game's link-time optimisation.
  zelto_lto_programs(bench_verify)
else()
  set_target_properties(bench_verify PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()

# The verifier workers draining a queue (bench/bench_board_queue.cpp; bench/board_queue.sh runs
# it on SQLite and PostgreSQL): zelto-board's verifier library, with the run replays' library
# before the game it calls into.
if(TARGET zelto_board_verifier)
  target_link_libraries(bench_board_queue PRIVATE zelto_board_verifier zelto_run zelto_game
                                                  zelto_platform_headless)
  target_compile_definitions(bench_board_queue PRIVATE ZELTO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(bench_board_queue zelto-headless zelto-verify resources)
else()
  set_target_properties(bench_board_queue PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()

# The boards' load (bench/board_reads.sh, bench/board_submit.sh): a program of its own on the
# service's store and HTTP client, built where the service is.
if(TARGET zelto_board_server)
  target_link_libraries(bench_board_load PRIVATE zelto_board_server)
else()
  set_target_properties(bench_board_load PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()

# The board store's own speed (bench/bench_board_store.cpp), where the service is built.
if(TARGET zelto_board_store)
  target_link_libraries(bench_board_store PRIVATE zelto_board_store)
else()
  set_target_properties(bench_board_store PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
