# Fuzz targets, one per loader and parser: tests/fuzz/fuzz_<name>.cpp. With ZELTO_FUZZ=ON (the
# fuzz preset: clang, libFuzzer, ASan, UBSan) each is a libFuzzer program that scripts/fuzz runs
# for a bounded time; in every other build a small main feeds it files. Every build replays
# each target's seed corpus, tests/fuzz/corpus/<name>/ plus the game's real files of that
# kind, as the CTest test fuzz_corpus_<name>.
option(ZELTO_FUZZ "Build the fuzz targets as libFuzzer programs (clang only)" OFF)

if(NOT ZELTO_BUILD_TESTS OR NOT ZELTO_BUILD_TOOLS)
  return()
endif()

if(ZELTO_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ZELTO_FUZZ needs clang (libFuzzer); configure with the fuzz preset")
endif()

set(ZELTO_FUZZ_DIR ${PROJECT_SOURCE_DIR}/tests/fuzz)

# Unsigned wrap-around is not undefined behaviour, so UBSan does not look for it; in the code
# that reads untrusted bytes every wrap would be a bug, so there clang is asked to stop on it.
# g++ has no such check.
if(ZELTO_FUZZ)
  set_source_files_properties(
    ${PROJECT_SOURCE_DIR}/src/graphics/sprite.cpp
    ${PROJECT_SOURCE_DIR}/src/level/level.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/common/input_script.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/common/replay.cpp
    ${PROJECT_SOURCE_DIR}/tools/level/level_file.cpp
    ${PROJECT_SOURCE_DIR}/tools/level/tiled.cpp
    ${ZELTO_FUZZ_DIR}/fuzz_sprite_pack.cpp
    PROPERTIES COMPILE_OPTIONS
      "-fsanitize=unsigned-integer-overflow;-fsanitize-ignorelist=${ZELTO_FUZZ_DIR}/unsigned_overflow_ignorelist.txt")
endif()

# The painting's inner loops compare no input byte: tracing their comparisons for the fuzzer
# would only slow paint_diff, which paints every frame of its runs.
if(ZELTO_FUZZ)
  set_source_files_properties(
    ${PROJECT_SOURCE_DIR}/src/graphics/paint_fast.cpp
    ${PROJECT_SOURCE_DIR}/src/graphics/screen_buffer.cpp
    PROPERTIES COMPILE_OPTIONS "-fno-sanitize-coverage=trace-cmp")
endif()

add_custom_target(fuzz_targets)

# zelto_fuzz_target(<name> LIBS <libraries> SEEDS <extra seed folders> [ENV <var=value>...]
#                   [SOURCES <more sources>] [DEPENDS <programs it runs>])
function(zelto_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBS;SEEDS;ENV;SOURCES;DEPENDS")
  set(target fuzz_${name})
  if(ZELTO_FUZZ)
    add_executable(${target} ${ZELTO_FUZZ_DIR}/${target}.cpp ${arg_SOURCES})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${target} ${ZELTO_FUZZ_DIR}/${target}.cpp ${arg_SOURCES}
                   ${ZELTO_FUZZ_DIR}/replay_main.cpp)
  endif()
  if(arg_DEPENDS)
    add_dependencies(${target} ${arg_DEPENDS})
  endif()
  target_include_directories(${target} PRIVATE
    ${ZELTO_FUZZ_DIR} ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src/platform
    ${PROJECT_SOURCE_DIR}/tools/level ${PROJECT_SOURCE_DIR}/tools/sprite)
  target_link_libraries(${target} PRIVATE zelto_game zelto_platform_headless ${arg_LIBS})
  add_dependencies(${target} resources)
  add_dependencies(fuzz_targets ${target})

  set(seeds ${ZELTO_FUZZ_DIR}/corpus/${name})
  foreach(folder ${arg_SEEDS})
    # The built disc's folders exist once the resources are built, before any test runs.
    string(FIND "${folder}" "${ZELTO_DISC_DIR}/" in_disc)
    if(EXISTS ${folder} OR in_disc EQUAL 0)
      list(APPEND seeds ${folder})
    endif()
  endforeach()
  # For scripts/fuzz: each target's name and seed folders, one target a line.
  string(JOIN " " line ${name} ${seeds})
  set_property(GLOBAL APPEND PROPERTY ZELTO_FUZZ_SEED_LINES "${line}")

  if(ZELTO_FUZZ)
    # Every seed once, then stop.
    set(replay -runs=0 ${seeds})
  else()
    set(replay ${seeds})
  endif()
  add_test(NAME fuzz_corpus_${name} COMMAND ${target} ${replay} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(fuzz_corpus_${name} PROPERTIES LABELS fuzz TIMEOUT 600
    ENVIRONMENT "ZELTO_UMD0=${ZELTO_DISC_DIR};${arg_ENV}")
endfunction()

zelto_fuzz_target(sprite_load SEEDS ${ZELTO_RESOURCES_DIR}/sprites)
zelto_fuzz_target(level_load LIBS zelto_level_file SEEDS ${ZELTO_RESOURCES_DIR}/levels)
zelto_fuzz_target(input_script SEEDS ${PROJECT_SOURCE_DIR}/tests/runs)
zelto_fuzz_target(replay)
zelto_fuzz_target(level_compile LIBS zelto_level_file
  SEEDS ${PROJECT_SOURCE_DIR}/assets/levels ${PROJECT_SOURCE_DIR}/tests/data/levels)
find_package(ZLIB REQUIRED)
zelto_fuzz_target(sprite_pack LIBS PNG::PNG ZLIB::ZLIB SEEDS ${PROJECT_SOURCE_DIR}/assets/sprites)

# The fast painting against the reference one. The two game libraries define the same
# symbols, so the reference half is a program of its own, started by the fuzz target beside it
# and fed each input through a pipe.
if(ZELTO_FUZZ)
  # Under the fuzzer the helper only gives hashes: coverage would go unseen, and the same game
  # code runs with the sanitizers in the fuzz target itself. Without both it keeps pace.
  add_library(zelto_game_reference_plain STATIC ${ZELTO_GAME_SOURCES})
  target_include_directories(zelto_game_reference_plain PUBLIC ${PROJECT_SOURCE_DIR}/include)
  target_compile_definitions(zelto_game_reference_plain
    PUBLIC ZELTO_RESOURCE_ROOT="${ZELTO_RESOURCE_ROOT}" PRIVATE ZELTO_REFERENCE_PAINT)
  target_compile_options(zelto_game_reference_plain PRIVATE -fno-sanitize=all)
  set(zelto_paint_diff_reference_game zelto_game_reference_plain)
else()
  set(zelto_paint_diff_reference_game zelto_game_reference)
endif()
# fuzz_paint_diff_reference, the reference player; fuzz_paint_diff_blank_reference, a stand-in
# whose every frame is blank, for the test that a difference is reported.
foreach(helper reference blank_reference)
  set(target fuzz_paint_diff_${helper})
  add_executable(${target} ${ZELTO_FUZZ_DIR}/paint_diff_${helper}.cpp
                 ${ZELTO_FUZZ_DIR}/paint_diff_play.cpp)
  target_include_directories(${target} PRIVATE
    ${ZELTO_FUZZ_DIR} ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src/platform)
  if(ZELTO_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
  endif()
  target_link_libraries(${target} PRIVATE ${zelto_paint_diff_reference_game}
                        zelto_platform_headless)
  add_dependencies(${target} resources)
endforeach()
zelto_fuzz_target(paint_diff SOURCES ${ZELTO_FUZZ_DIR}/paint_diff_play.cpp
  DEPENDS fuzz_paint_diff_reference fuzz_paint_diff_blank_reference)

# Against a reference whose frames are all blank, the first frame must be reported, with its
# every pixel.
set(zelto_paint_diff_blank_args ${ZELTO_FUZZ_DIR}/corpus/paint_diff/nothing)
if(ZELTO_FUZZ)
  set(zelto_paint_diff_blank_work ${CMAKE_BINARY_DIR}/tests/paint_diff_blank/)
  file(MAKE_DIRECTORY ${zelto_paint_diff_blank_work})
  list(PREPEND zelto_paint_diff_blank_args -runs=0 -artifact_prefix=${zelto_paint_diff_blank_work})
endif()
string(CONCAT zelto_paint_diff_blank_report
  "frame 1 of 32 differs: reference hash 0000000000000000, fast hash [0-9a-f]+; "
  "130560 pixels differ, in columns 0-479, rows 0-271")
add_test(NAME fuzz_paint_diff_reports_a_difference
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:fuzz_paint_diff>
          "-DARGS=${zelto_paint_diff_blank_args}" "-DPATTERN=${zelto_paint_diff_blank_report}"
          -P ${ZELTO_FUZZ_DIR}/expect_failure.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(fuzz_paint_diff_reports_a_difference PROPERTIES LABELS fuzz TIMEOUT 120
  ENVIRONMENT "ZELTO_UMD0=${ZELTO_DISC_DIR};ZELTO_PAINT_DIFF_REFERENCE=$<TARGET_FILE:fuzz_paint_diff_blank_reference>")

get_property(zelto_fuzz_seed_lines GLOBAL PROPERTY ZELTO_FUZZ_SEED_LINES)
string(REPLACE ";" "\n" zelto_fuzz_seed_text "${zelto_fuzz_seed_lines}")
file(WRITE ${CMAKE_BINARY_DIR}/fuzz_seeds.txt "${zelto_fuzz_seed_text}\n")
