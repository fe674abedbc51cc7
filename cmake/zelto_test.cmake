# The machinery of the tests' table, tests/CMakeLists.txt, included from it: zelto_test(), which
# makes a row a CTest test (or, for a GoogleTest executable, its tests), the targets that build
# what each label's rows run (tests_<label>), the programs every test can name, and the
# precompiled headers the tests' objects share. Sets T (the tests' folder) and WORK (the folder
# of the files they write) for the rows.
find_package(GTest REQUIRED)
include(GoogleTest)
find_package(PNG REQUIRED)

# The rows' folder and the folder of the files the tests write.
set(T ${CMAKE_CURRENT_SOURCE_DIR})
set(WORK ${CMAKE_BINARY_DIR}/tests)

# The programs and the disc that every test executable is built after (test_programs). The
# reference program is not among them: the rows that play it name it
# ($<TARGET_FILE:zelto-headless-reference> or DEPENDS).
add_custom_target(test_programs)
add_dependencies(test_programs zelto-headless resources)
foreach(program zelto zelto-level zelto-sprite zelto-runfinder zelto-verify)
  if(TARGET ${program})
    add_dependencies(test_programs ${program})
  endif()
endforeach()

set(zelto_sdl_program "")
if(TARGET zelto)
  set(zelto_sdl_program "$<TARGET_FILE:zelto>")
endif()
set(zelto_level_tool "")
if(TARGET zelto-level)
  set(zelto_level_tool "$<TARGET_FILE:zelto-level>")
endif()
set(zelto_disc_variant 1)
if(ZELTO_MEMORY_STICK)
  set(zelto_disc_variant 0)
endif()

# Debug information of the tests' own objects: with ZELTO_TEST_LINE_TABLES only the line tables
# (-g1), enough for every frame of a backtrace or a sanitizer's report, at a quarter less
# compile time (scripts/test sets it for the default preset; the sanitizer presets build
# everything so).
option(ZELTO_TEST_LINE_TABLES "The tests and fuzz targets with line tables only (-g1)" OFF)
set(zelto_test_debug_options "")
if(ZELTO_TEST_LINE_TABLES)
  set(zelto_test_debug_options -g1)
endif()
# The tests' own objects unoptimised (-O0), whatever the build's optimisation, which the game,
# the platform and the tools they test keep: under AddressSanitizer a test's object compiles in
# half the time at -O0 as at -O1, and most tests spend their time in the code they test. The
# rows marked OPTIMISED, whose own loops check millions of pixels or values, keep the build's
# optimisation (and, being built with other flags, do without the shared precompiled header).
# The asan preset sets it.
option(ZELTO_TEST_UNOPTIMISED "The tests' own objects at -O0, but the rows marked OPTIMISED" OFF)
set(zelto_test_unoptimised_options "")
if(ZELTO_TEST_UNOPTIMISED)
  set(zelto_test_unoptimised_options -O0)
endif()

# The headers nearly every test includes (GoogleTest and the standard library's strings,
# containers, streams and files), compiled once a build into a precompiled header that the
# tests' objects share: each test's object otherwise parses them again. Sharing needs the
# tests' own compiler flags and the macros the headers read: the rows that link SDL (whose
# flags define _REENTRANT and _DEFAULT_SOURCE) share a second one. A row's own definitions (its
# DEFINES, the paths of the programs) are left out, as neither GoogleTest nor the standard
# headers read them, and clang accepts definitions a precompiled header was made without. A
# header that cannot be used fails the build (GCC's -Winvalid-pch under -Werror; clang refuses
# it).
# Off by default for optimised builds with GCC before 13: its precompiled headers lose the
# standard library's own "#pragma GCC diagnostic" (GCC's bug 64117), and the optimiser's
# warnings then fire inside <string> (-Warray-bounds in char_traits.h) in code that is fine.
# -DZELTO_TEST_PCH=OFF builds every test without it, which also shows an include a test lacks.
set(zelto_test_pch_default ON)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(zelto_test_pch_default OFF)
endif()
option(ZELTO_TEST_PCH "The tests' objects share precompiled headers" ${zelto_test_pch_default})
function(zelto_test_pch_host host)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${host}.cpp
       "// The tests' precompiled header is made with this file's flags.\n")
  add_library(${host} OBJECT ${CMAKE_CURRENT_BINARY_DIR}/${host}.cpp)
  target_link_libraries(${host} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  target_compile_options(${host} PRIVATE ${zelto_test_debug_options}
                                         ${zelto_test_unoptimised_options})
  target_precompile_headers(${host} PRIVATE <gtest/gtest.h> <algorithm> <filesystem> <fstream>
                            <functional> <sstream> <string> <vector>)
endfunction()
if(ZELTO_TEST_PCH)
  zelto_test_pch_host(zelto_test_pch)
  if(ZELTO_BUILD_SDL)
    zelto_test_pch_host(zelto_test_pch_sdl zelto_platform_sdl)
  endif()
endif()

# What the rows of each label need, gathered into the target tests_<label>: building
# tests_platform builds the executables and programs the rows labelled platform run, and
# nothing else (the tsan preset builds only the labels it tests).
function(zelto_label_needs labels)
  foreach(label ${labels})
    if(NOT TARGET tests_${label})
      add_custom_target(tests_${label})
    endif()
    add_dependencies(tests_${label} ${ARGN})
  endforeach()
endfunction()

function(zelto_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SERIAL;OPTIMISED" "TIMEOUT;SKIP_RETURN_CODE"
                        "SOURCES;LINKS;COMMAND;LABELS;ENV;DEFINES;DEPENDS")
  # The window keeps its save in the user's data folder: each test row gets a folder of its own
  # there, so that no test reads or writes the user's save, or another row's.
  set(env "ZELTO_UMD0=${ZELTO_DISC_DIR}" "XDG_DATA_HOME=${WORK}/user-data/${name}" ${arg_ENV})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 600)
  endif()

  if(arg_COMMAND)
    add_test(NAME ${name} COMMAND ${arg_COMMAND} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "${env}" LABELS "${arg_LABELS}" TIMEOUT ${arg_TIMEOUT})
    if(DEFINED arg_SKIP_RETURN_CODE)
      set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${arg_SKIP_RETURN_CODE})
    endif()
    # The programs it runs: its first word when that is a target, every $<TARGET_FILE:...>,
    # and DEPENDS for those it finds by folder.
    set(needs test_programs ${arg_DEPENDS})
    list(GET arg_COMMAND 0 first_word)
    if(TARGET ${first_word})
      list(APPEND needs ${first_word})
    endif()
    string(REGEX MATCHALL "\\$<TARGET_FILE:[^>]+>" files "${arg_COMMAND}")
    foreach(file ${files})
      string(REGEX REPLACE "^\\$<TARGET_FILE:([^>]+)>$" "\\1" target "${file}")
      list(APPEND needs ${target})
    endforeach()
    zelto_label_needs("${arg_LABELS}" ${needs})
    return()
  endif()

  # Its objects compile as soon as the build starts; only the executable, which lists its
  # tests once it is linked, waits for the programs and the disc (test_programs).
  add_library(${name}_objects OBJECT ${arg_SOURCES})
  target_include_directories(${name}_objects PRIVATE ${T}/support ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name}_objects PRIVATE ${arg_LINKS} GTest::gtest GTest::gtest_main)
  target_compile_options(${name}_objects PRIVATE ${zelto_test_debug_options})
  set(own_optimisation ON)
  if(NOT arg_OPTIMISED)
    target_compile_options(${name}_objects PRIVATE ${zelto_test_unoptimised_options})
  elseif(zelto_test_unoptimised_options)
    set(own_optimisation OFF)
  endif()
  if(ZELTO_TEST_PCH AND own_optimisation)
    set(pch zelto_test_pch)
    if(zelto_platform_sdl IN_LIST arg_LINKS)
      set(pch zelto_test_pch_sdl)
    endif()
    set_target_properties(${name}_objects PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${pch})
    # The game's own sources a row compiles again build as the game's do, without the tests'
    # headers ahead of them.
    foreach(source ${arg_SOURCES})
      if(source MATCHES "^${PROJECT_SOURCE_DIR}/src/")
        set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endif()
  add_executable(${name} $<TARGET_OBJECTS:${name}_objects>)
  target_link_libraries(${name} PRIVATE ${arg_LINKS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name}_objects PRIVATE
    ZELTO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZELTO_BINARY_DIR="${CMAKE_BINARY_DIR}"
    ZELTO_DISC_DIR="${ZELTO_DISC_DIR}"
    ZELTO_HEADLESS_PROGRAM="$<TARGET_FILE:zelto-headless>"
    ZELTO_SDL_PROGRAM="${zelto_sdl_program}"
    ZELTO_LEVEL_TOOL="${zelto_level_tool}"
    ZELTO_DISC_VARIANT=${zelto_disc_variant}
    ${arg_DEFINES})
  if(NOT arg_DEFINES MATCHES "ZELTO_RESOURCE_ROOT=")
    target_compile_definitions(${name}_objects PRIVATE ZELTO_RESOURCE_ROOT="${ZELTO_RESOURCE_ROOT}")
  endif()
  add_dependencies(${name} test_programs)
  # Labelled by its folder too: game, platform or programs.
  list(GET arg_SOURCES 0 first_source)
  get_filename_component(folder ${first_source} DIRECTORY)
  get_filename_component(folder ${folder} NAME)
  list(APPEND arg_LABELS ${folder})
  set(serial FALSE)
  if(arg_SERIAL)
    set(serial TRUE)
  endif()
  zelto_label_needs("${arg_LABELS}" ${name})
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS)
  # The properties are set by a file of the row's own, read by CTest after the discovered
  # tests: gtest_discover_tests(PROPERTIES) passes its values on a command line that splits
  # every list, so that a second variable of the environment took the place of the property
  # after it and the labels, the timeout and RUN_SERIAL were lost.
  set(properties ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${properties}
    "if(DEFINED ${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    ENVIRONMENT [==[${env}]==] LABELS [==[${arg_LABELS}]==]\n"
    "    TIMEOUT ${arg_TIMEOUT} RUN_SERIAL ${serial})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties})
endfunction()
