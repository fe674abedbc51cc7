# Valgrind's memcheck over the loaders' tests, the fuzz targets' seed corpora and one whole
# headless level run: unlike the sanitizers it sees reads of memory never written. Registered
# when valgrind is installed, in builds without a sanitizer (the two do not mix); label memcheck.
if(NOT ZELTO_BUILD_TESTS OR NOT ZELTO_BUILD_TOOLS)
  return()
endif()
find_program(ZELTO_VALGRIND valgrind)
if(NOT ZELTO_VALGRIND OR CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  return()
endif()

# Blocks still reachable at the end are the game's own: it never tears down what lives for the
# whole run. Lost blocks are leaks.
set(ZELTO_MEMCHECK ${ZELTO_VALGRIND} --tool=memcheck --error-exitcode=1 --leak-check=full
    --errors-for-leak-kinds=definite,indirect --track-origins=yes --quiet)

function(zelto_memcheck_tests)
  foreach(test_target test_sprite test_level test_platform_input_script test_level_tool
                      test_load_state)
    if(TARGET ${test_target})
      add_test(NAME memcheck_${test_target} COMMAND ${ZELTO_MEMCHECK} $<TARGET_FILE:${test_target}>
               WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
      set_tests_properties(memcheck_${test_target} PROPERTIES LABELS memcheck TIMEOUT 1200
        ENVIRONMENT "ZELTO_UMD0=${ZELTO_DISC_DIR}")
    endif()
  endforeach()

  # The seed corpora, with the same folders as the fuzz_corpus_<target> tests.
  get_property(seed_lines GLOBAL PROPERTY ZELTO_FUZZ_SEED_LINES)
  foreach(line ${seed_lines})
    string(REPLACE " " ";" words "${line}")
    list(POP_FRONT words name)
    add_test(NAME memcheck_fuzz_corpus_${name}
             COMMAND ${ZELTO_MEMCHECK} $<TARGET_FILE:fuzz_${name}> ${words}
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(memcheck_fuzz_corpus_${name} PROPERTIES LABELS memcheck TIMEOUT 1200
      ENVIRONMENT "ZELTO_UMD0=${ZELTO_DISC_DIR}")
  endforeach()

  # Level 2 played from the game's first frame to the menu after its goal.
  if(EXISTS ${PROJECT_SOURCE_DIR}/tests/runs/Level2.txt AND NOT ZELTO_MEMORY_STICK)
    add_test(NAME memcheck_headless_level_run COMMAND ${ZELTO_MEMCHECK} $<TARGET_FILE:zelto-headless>
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(memcheck_headless_level_run PROPERTIES LABELS memcheck TIMEOUT 1200
      ENVIRONMENT "ZELTO_UMD0=${ZELTO_DISC_DIR};ZELTO_INPUT=${PROJECT_SOURCE_DIR}/tests/runs/Level2.txt")
  endif()
endfunction()
# The unit tests are declared after the parts.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zelto_memcheck_tests)
