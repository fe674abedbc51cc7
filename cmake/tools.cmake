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
  ${PROJECT_SOURCE_DIR}/tools/level/level_meta.cpp)
target_include_directories(zelto_level_file PUBLIC ${PROJECT_SOURCE_DIR}/tools/level
                                                   ${PROJECT_SOURCE_DIR}/tools/common
                                                   ${PROJECT_SOURCE_DIR}/src/platform
                                                   ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(zelto_level_file PUBLIC nlohmann_json::nlohmann_json)

# A map played straight from its file (ZELTO_MAP), for zelto, zelto-headless and the reference
# program. It calls the game and the console's host controls, which each program links after it.
add_library(zelto_map_play STATIC ${PROJECT_SOURCE_DIR}/tools/play/map_play.cpp)
target_include_directories(zelto_map_play PUBLIC ${PROJECT_SOURCE_DIR}/tools/play
                                          PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(zelto_map_play PUBLIC zelto_level_file)

# Pictures of whole levels, drawn by the game's own code (zelto-level preview, the run
# finder's traces).
add_library(zelto_level_picture STATIC ${PROJECT_SOURCE_DIR}/tools/picture/level_picture.cpp)
target_include_directories(zelto_level_picture PUBLIC ${PROJECT_SOURCE_DIR}/tools/picture
                                                 PRIVATE ${PROJECT_SOURCE_DIR}/tools/common
                                                         ${PROJECT_SOURCE_DIR}/src/platform)
target_link_libraries(zelto_level_picture PUBLIC zelto_game PRIVATE PNG::PNG)

add_executable(zelto-level ${PROJECT_SOURCE_DIR}/tools/level/zelto_level.cpp)
target_link_libraries(zelto-level PRIVATE zelto_level_file zelto_level_picture zelto_game
                                          zelto_platform_headless)

# The sprite tool stands alone: of the platform it takes only the way outputs are written.
add_executable(zelto-sprite ${PROJECT_SOURCE_DIR}/tools/sprite/zelto_sprite.cpp
                            ${PROJECT_SOURCE_DIR}/src/platform/common/out_file.cpp)
target_include_directories(zelto-sprite PRIVATE ${PROJECT_SOURCE_DIR}/include
                                                ${PROJECT_SOURCE_DIR}/tools/common
                                                ${PROJECT_SOURCE_DIR}/src/platform)
target_link_libraries(zelto-sprite PRIVATE PNG::PNG)

add_executable(zelto-runfinder
  ${PROJECT_SOURCE_DIR}/tools/runfinder/run_sim.cpp
  ${PROJECT_SOURCE_DIR}/tools/runfinder/run_search.cpp
  ${PROJECT_SOURCE_DIR}/tools/runfinder/run_policy.cpp
  ${PROJECT_SOURCE_DIR}/tools/runfinder/measure.cpp
  ${PROJECT_SOURCE_DIR}/tools/runfinder/zelto_runfinder.cpp)
target_include_directories(zelto-runfinder PRIVATE ${PROJECT_SOURCE_DIR}/src/platform
                                                  ${PROJECT_SOURCE_DIR}/tools/common
                                                  ${PROJECT_SOURCE_DIR}/tools/runfinder)
target_link_libraries(zelto-runfinder PRIVATE zelto_level_picture zelto_level_file zelto_game
                                              zelto_platform_headless)
target_compile_definitions(zelto-runfinder PRIVATE ZELTO_DEFAULT_DISC="${ZELTO_DISC_DIR}")
add_dependencies(zelto-runfinder resources)

if(ZELTO_BUILD_TOOLS)
  install(TARGETS zelto-level zelto-sprite RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
