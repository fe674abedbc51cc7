# The game's two chimes, copied into <build>/disc/resources/sounds/, and the tests of the audio
# kit, the asset tables and the loading state that need more than one unit-test executable.
# The MP3s are committed; assets/sounds/make_chimes.sh remakes them (sox and lame).

set(ZELTO_SOUND_NAMES Chime_InRange.mp3 Chime_All.mp3)

set(ZELTO_SOUND_FILES)
foreach(name ${ZELTO_SOUND_NAMES})
  set(source ${PROJECT_SOURCE_DIR}/assets/sounds/${name})
  set(copied ${ZELTO_RESOURCES_DIR}/sounds/${name})
  add_custom_command(
    OUTPUT ${copied}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZELTO_RESOURCES_DIR}/sounds
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copied}
    DEPENDS ${source}
    COMMENT "Copying sound ${name}"
    VERBATIM)
  list(APPEND ZELTO_SOUND_FILES ${copied})
endforeach()

add_custom_target(sounds DEPENDS ${ZELTO_SOUND_FILES})
add_dependencies(resources sounds)

if(NOT ZELTO_BUILD_TESTS)
  return()
endif()

find_package(GTest REQUIRED)
include(GoogleTest)

# The resource root of each variant, compiled into its own copy of the loading state. The
# expected first sprite path is written out whole, not built from the root under test.
function(zelto_resource_root_test name root first_sprite device_variable)
  add_executable(${name}
    ${PROJECT_SOURCE_DIR}/tests/assets/test_resource_root.cpp
    ${PROJECT_SOURCE_DIR}/src/states/load_state.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    ZELTO_RESOURCE_ROOT="${root}"
    ZELTO_EXPECTED_FIRST_SPRITE="${first_sprite}"
    ZELTO_DEVICE_VARIABLE="${device_variable}"
    ZELTO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # The game library by its file, not as a target: the target would hand this executable its
  # own resource root. This executable's loading state comes first, so the library's is never
  # linked in.
  add_dependencies(${name} zelto_game resources)
  target_link_libraries(${name} PRIVATE
    $<TARGET_FILE:zelto_game> zelto_platform_headless GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60)
endfunction()

zelto_resource_root_test(test_resource_root_umd0
  "umd0:/resources/" "umd0:/resources/sprites/Character_Idle1.sprite" ZELTO_UMD0)
zelto_resource_root_test(test_resource_root_ms0
  "ms0:/PSP/GAME/compilation/resources/"
  "ms0:/PSP/GAME/compilation/resources/sprites/Character_Idle1.sprite" ZELTO_MS0)

# The loading state's tests read the built resource folder.
function(zelto_load_state_test_dependencies)
  if(TARGET test_load_state)
    add_dependencies(test_load_state resources)
  endif()
endfunction()
cmake_language(DEFER CALL zelto_load_state_test_dependencies)

# The real SDL kit, playing into SDL's disk audio driver. Not under tests/unit: it links the SDL
# backend instead of the headless one.
if(ZELTO_BUILD_SDL)
  add_executable(test_audio_kit_sdl ${PROJECT_SOURCE_DIR}/tests/sdl/test_audio_kit_sdl.cpp)
  target_include_directories(test_audio_kit_sdl PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(test_audio_kit_sdl PRIVATE ZELTO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(test_audio_kit_sdl PRIVATE
    zelto_game zelto_platform_sdl GTest::gtest GTest::gtest_main)
  add_dependencies(test_audio_kit_sdl sounds)
  gtest_discover_tests(test_audio_kit_sdl
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "ZELTO_UMD0=${CMAKE_BINARY_DIR}/disc"
    DISCOVERY_TIMEOUT 60)
endif()

# Whole headless runs: start-up with every asset missing, with the built folder, and installed.
set(ZELTO_RUN_CHECK ${PROJECT_SOURCE_DIR}/tests/assets/check_headless_run.cmake)
add_test(NAME load_state_empty_disc
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:zelto-headless> -DROOT=${ZELTO_RESOURCE_ROOT}
          -DMODE=empty -DWORK=${CMAKE_BINARY_DIR}/tests/load_state_empty_disc
          -P ${ZELTO_RUN_CHECK})
if(NOT ZELTO_MEMORY_STICK)
  add_test(NAME load_state_built_disc
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:zelto-headless> -DROOT=${ZELTO_RESOURCE_ROOT}
            -DMODE=built -DWORK=${CMAKE_BINARY_DIR}/tests/load_state_built_disc
            -P ${ZELTO_RUN_CHECK})
  if(ZELTO_BUILD_TOOLS)
    add_test(NAME load_state_installed
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=zelto-headless -DROOT=${ZELTO_RESOURCE_ROOT}
              -DMODE=installed -DBUILD=${CMAKE_BINARY_DIR}
              -DWORK=${CMAKE_BINARY_DIR}/tests/load_state_installed
              -P ${ZELTO_RUN_CHECK})
  endif()
endif()
