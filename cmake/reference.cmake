# The reference game: the same game with the plain painting and wall drawing
# (src/**/*_reference.cpp in place of *_fast.cpp): every painted pixel goes through
# color_interpolate, with no shortcut, and every wall's every edge is drawn. Both give the same
# pictures. zelto-headless-reference is always the reference game, so one build tree can compare
# the two; ZELTO_REFERENCE_PAINT=ON makes the default game the reference one too.
add_library(zelto_game_reference STATIC ${ZELTO_GAME_REFERENCE_ONLY} $<TARGET_OBJECTS:zelto_game_shared>)
target_include_directories(zelto_game_reference PUBLIC ${PROJECT_SOURCE_DIR}/include
                                                PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(zelto_game_reference PRIVATE ZELTO_RESOURCE_ROOT="${ZELTO_RESOURCE_ROOT}")

zelto_entry(zelto-headless-reference ${ZELTO_MAP_REFUSED})
target_link_libraries(zelto-headless-reference PRIVATE zelto_game_reference zelto_platform_headless)
