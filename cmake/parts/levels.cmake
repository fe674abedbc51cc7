# zelto-level, the level makers' compiler (Tiled maps <-> level files, lint), and the game's
# levels: every assets/levels/<Name>.tmj becomes <build>/disc/resources/levels/<Name>.level.
if(NOT ZELTO_BUILD_TOOLS AND NOT ZELTO_BUILD_TESTS)
  return()
endif()

find_package(nlohmann_json 3 REQUIRED)

# The level file reader and writer, the Tiled conventions and the lint, shared by the tool and
# its tests.
add_library(zelto_level_file STATIC
  ${PROJECT_SOURCE_DIR}/tools/level/level_file.cpp
  ${PROJECT_SOURCE_DIR}/tools/level/tiled.cpp
  ${PROJECT_SOURCE_DIR}/tools/level/lint.cpp)
target_include_directories(zelto_level_file PUBLIC ${PROJECT_SOURCE_DIR}/tools/level)
target_link_libraries(zelto_level_file PUBLIC nlohmann_json::nlohmann_json)

add_executable(zelto-level ${PROJECT_SOURCE_DIR}/tools/level/zelto_level.cpp)
target_link_libraries(zelto-level PRIVATE zelto_level_file)

if(ZELTO_BUILD_TOOLS)
  install(TARGETS zelto-level RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  file(GLOB ZELTO_LEVEL_MAPS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/levels/*.tmj)
  set(ZELTO_LEVEL_FILES)
  foreach(map ${ZELTO_LEVEL_MAPS})
    get_filename_component(name ${map} NAME_WE)
    set(level ${ZELTO_RESOURCES_DIR}/levels/${name}.level)
    add_custom_command(
      OUTPUT ${level}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ZELTO_RESOURCES_DIR}/levels
      COMMAND zelto-level compile ${map} ${level}
      DEPENDS zelto-level ${map}
      COMMENT "Compiling level ${name}"
      VERBATIM)
    list(APPEND ZELTO_LEVEL_FILES ${level})
  endforeach()
  add_custom_target(level_files DEPENDS ${ZELTO_LEVEL_FILES})
  add_dependencies(resources level_files)
endif()

# The unit tests are declared after the parts; the tool's test needs the library and the tool.
function(zelto_levels_link_tests)
  if(TARGET test_level_tool)
    target_link_libraries(test_level_tool PRIVATE zelto_level_file)
    target_compile_definitions(test_level_tool PRIVATE
      ZELTO_LEVEL_TOOL="$<TARGET_FILE:zelto-level>")
    add_dependencies(test_level_tool zelto-level)
    if(TARGET level_files)
      add_dependencies(test_level_tool level_files)
    endif()
  endif()
  if(TARGET bench_lint)
    target_link_libraries(bench_lint PRIVATE zelto_level_file)
  endif()
  if(ZELTO_BUILD_TESTS)
    # Every shipped map must lint clean.
    file(GLOB maps CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/levels/*.tmj)
    foreach(map ${maps})
      get_filename_component(name ${map} NAME_WE)
      add_test(NAME level_lint_${name} COMMAND zelto-level lint ${map})
    endforeach()
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zelto_levels_link_tests)
