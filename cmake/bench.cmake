# One Google Benchmark executable per file under bench/, linked with the game and the headless
# platform. Run them by hand: build/default/bench_<name>.
find_package(benchmark REQUIRED)
file(GLOB ZELTO_BENCHES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cpp)
foreach(bench_source ${ZELTO_BENCHES})
  get_filename_component(bench_name ${bench_source} NAME_WE)
  add_executable(${bench_name} ${bench_source})
  target_include_directories(${bench_name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${bench_name} PRIVATE zelto_game zelto_platform_headless benchmark::benchmark)
endforeach()
