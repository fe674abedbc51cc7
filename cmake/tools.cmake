# The tools for makers of levels and art: zelto-level (Tiled maps <-> level files, lint),
# zelto-sprite (PNG <-> sprite) and zelto-runfinder (plays and searches the levels' runs).
find_package(nlohmann_json 3 REQUIRED)
find_package(PNG REQUIRED)

# The level file reader and writer, the Tiled conventions and the lint, shared by the tool and
# its tests.
add_library(zelto_level_file STATIC
  ${PROJECT_SOURCE_DIR}/tools/level/level_file.cpp
  ${PROJECT_SOURCE_DIR}/tools/level/tiled.cpp
  ${PROJECT_SOURCE_DIR}/tools/level/lint.cpp
  ${PROJECT_SOURCE_DIR}/tools/level/map_build.cpp
  ${PROJECT_SOURCE_DIR}/tools/level/level_meta_text.cpp
  ${PROJECT_SOURCE_DIR}/tools/level/par_table.cpp)
# The tools' headers are spelled from the tree's top ("tools/level/tiled.h"), the console's
# private ones from src/ ("platform/common/out_file.h").
target_include_directories(zelto_level_file PUBLIC ${PROJECT_SOURCE_DIR}
                                                   ${PROJECT_SOURCE_DIR}/src
                                                   ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(zelto_level_file PUBLIC nlohmann_json::nlohmann_json)

# A map played straight from its file (ZELTO_MAP): the game with the tools' map play in its
# between-frames hook (src/entry/map_play.h). zelto-map is the window's, zelto-map-headless the
# headless console's; `zelto-level play` runs one of them. The shipped programs (zelto,
# zelto-headless) refuse ZELTO_MAP and carry no level compiler.
add_library(zelto_map_play STATIC ${PROJECT_SOURCE_DIR}/tools/play/map_play.cpp)
target_include_directories(zelto_map_play PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(zelto_map_play PUBLIC zelto_level_file)
zelto_entry(zelto-map-headless)
target_link_libraries(zelto-map-headless PRIVATE zelto_map_play zelto_game zelto_platform_headless)
if(ZELTO_BUILD_SDL)
  zelto_entry(zelto-map)
  target_link_libraries(zelto-map PRIVATE zelto_map_play zelto_game zelto_platform_sdl)
endif()

# Pictures of whole levels, drawn by the game's own code (zelto-level preview, the run
# finder's traces).
add_library(zelto_level_picture STATIC ${PROJECT_SOURCE_DIR}/tools/picture/level_picture.cpp)
target_include_directories(zelto_level_picture PUBLIC ${PROJECT_SOURCE_DIR}
                                                 PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(zelto_level_picture PUBLIC zelto_game PRIVATE PNG::PNG)

add_executable(zelto-level ${PROJECT_SOURCE_DIR}/tools/level/zelto_level.cpp)
target_link_libraries(zelto-level PRIVATE zelto_level_file zelto_level_picture zelto_game
                                          zelto_platform_headless)
# zelto-level play runs the map programs, found beside it.
add_dependencies(zelto-level zelto-map-headless)
if(TARGET zelto-map)
  add_dependencies(zelto-level zelto-map)
endif()

# The sprite tool stands alone: of the platform it takes only the way outputs are written.
add_executable(zelto-sprite ${PROJECT_SOURCE_DIR}/tools/sprite/zelto_sprite.cpp
                            ${PROJECT_SOURCE_DIR}/src/platform/common/out_file.cpp)
target_include_directories(zelto-sprite PRIVATE ${PROJECT_SOURCE_DIR}/include
                                                ${PROJECT_SOURCE_DIR}/src
                                                ${PROJECT_SOURCE_DIR})
target_link_libraries(zelto-sprite PRIVATE PNG::PNG)

add_executable(zelto-runfinder
  ${PROJECT_SOURCE_DIR}/tools/runfinder/run_sim.cpp
  ${PROJECT_SOURCE_DIR}/tools/runfinder/run_search.cpp
  ${PROJECT_SOURCE_DIR}/tools/runfinder/run_policy.cpp
  ${PROJECT_SOURCE_DIR}/tools/runfinder/measure.cpp
  ${PROJECT_SOURCE_DIR}/tools/runfinder/zelto_runfinder.cpp)
target_include_directories(zelto-runfinder PRIVATE ${PROJECT_SOURCE_DIR}/src
                                                  ${PROJECT_SOURCE_DIR})
target_link_libraries(zelto-runfinder PRIVATE zelto_level_picture zelto_level_file zelto_game
                                              zelto_platform_headless)
target_compile_definitions(zelto-runfinder PRIVATE ZELTO_DEFAULT_DISC="${ZELTO_DISC_DIR}")
add_dependencies(zelto-runfinder resources)

if(ZELTO_BUILD_TOOLS)
  install(TARGETS zelto-level zelto-sprite zelto-map-headless RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(TARGET zelto-map)
    install(TARGETS zelto-map RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endif()
