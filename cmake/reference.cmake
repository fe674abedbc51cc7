# The reference game: the same game with every painted pixel going through color_interpolate
# and the plain wall drawing, with no shortcut. The default game uses the fast paths; both give
# the same pictures. zelto-headless-reference is always the reference game, so one build tree
# can compare the two; ZELTO_REFERENCE_PAINT=ON makes the default game the reference one too.
option(ZELTO_REFERENCE_PAINT "Paint every pixel through color_interpolate, with no fast path" OFF)
if(ZELTO_REFERENCE_PAINT)
  target_compile_definitions(zelto_game PRIVATE ZELTO_REFERENCE_PAINT)
endif()

add_library(zelto_game_reference STATIC ${ZELTO_GAME_SOURCES})
target_include_directories(zelto_game_reference PUBLIC ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(zelto_game_reference
  PUBLIC ZELTO_RESOURCE_ROOT="${ZELTO_RESOURCE_ROOT}" PRIVATE ZELTO_REFERENCE_PAINT)

add_executable(zelto-headless-reference ${PROJECT_SOURCE_DIR}/main/main.cpp)
target_link_libraries(zelto-headless-reference PRIVATE zelto_map_play zelto_game_reference
                                                        zelto_platform_headless)
