# The game's disc, built from assets/ by the tools: <build>/disc/resources/ holds
# sprites/<Name>.sprite (from assets/sprites/<Name>.png), levels/<Name>.level and <Name>.meta
# (from assets/levels/<Name>.tmj) and sounds/ (the two chimes, copied; assets/sounds/make_chimes.sh
# remakes the committed MP3s with sox and lame).

# The sprite names the game loads, in the order of its sprite table. The second active frame of
# an objective is the game's Objective_Active3 (there is no Active2), and its picture is named so.
set(ZELTO_SPRITE_NAMES
  Character_Idle1 Character_Idle2 Character_Run1 Character_Run2
  Character_Jump Character_Fall Character_Swing
  Objective_Default Objective_InRange Objective_Active1 Objective_Active3
  Goal_Inactive Goal_Active
  Number_0 Number_1 Number_2 Number_3 Number_4
  Number_5 Number_6 Number_7 Number_8 Number_9
  MenuButton_Off MenuButton_On
  # The extras' own, beside the game's table: the font and the medals.
  Font Medal_Gold Medal_Silver Medal_Bronze)
set(ZELTO_SOUND_NAMES Chime_InRange.mp3 Chime_All.mp3)

set(ZELTO_SPRITE_FILES)
foreach(name ${ZELTO_SPRITE_NAMES})
  set(source ${PROJECT_SOURCE_DIR}/assets/sprites/${name}.png)
  set(packed ${ZELTO_RESOURCES_DIR}/sprites/${name}.sprite)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "sprite picture missing: ${source}")
  endif()
  add_custom_command(
    OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZELTO_RESOURCES_DIR}/sprites
    COMMAND zelto-sprite pack ${source} ${packed}
    DEPENDS zelto-sprite ${source}
    COMMENT "Packing sprite ${name}"
    VERBATIM)
  list(APPEND ZELTO_SPRITE_FILES ${packed})
endforeach()
add_custom_target(sprites DEPENDS ${ZELTO_SPRITE_FILES})

file(GLOB ZELTO_LEVEL_MAPS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/levels/*.tmj)
set(ZELTO_LEVEL_FILES)
foreach(map ${ZELTO_LEVEL_MAPS})
  get_filename_component(name ${map} NAME_WE)
  set(level ${ZELTO_RESOURCES_DIR}/levels/${name}.level)
  # Beside it, the level's name, hint and par time from the map's properties.
  set(meta ${ZELTO_RESOURCES_DIR}/levels/${name}.meta)
  add_custom_command(
    OUTPUT ${level} ${meta}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZELTO_RESOURCES_DIR}/levels
    COMMAND zelto-level compile ${map} ${level}
    DEPENDS zelto-level ${map}
    COMMENT "Compiling level ${name}"
    VERBATIM)
  list(APPEND ZELTO_LEVEL_FILES ${level})
endforeach()
add_custom_target(level_files DEPENDS ${ZELTO_LEVEL_FILES})

# A deleted or renamed map must not leave its level on the disc, where the game would still
# offer nothing for it but every replay would count it: each build removes the .level files
# that no map gives.
set(ZELTO_LEVEL_NAMES)
foreach(map ${ZELTO_LEVEL_MAPS})
  get_filename_component(name ${map} NAME_WE)
  list(APPEND ZELTO_LEVEL_NAMES ${name})
endforeach()
string(JOIN "," ZELTO_LEVEL_NAMES_TEXT ${ZELTO_LEVEL_NAMES})
add_custom_target(level_files_prune
  COMMAND ${CMAKE_COMMAND} -DLEVELS_DIR=${ZELTO_RESOURCES_DIR}/levels
          -DKEEP=${ZELTO_LEVEL_NAMES_TEXT} -P ${PROJECT_SOURCE_DIR}/cmake/prune_levels.cmake
  VERBATIM)
add_dependencies(level_files level_files_prune)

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

add_dependencies(resources sprites level_files sounds)

# Each level's par ghost, which the extras let the player race: the ghost of its committed run
# (tests/runs/LevelN.txt), played once by the console's game when the disc is built. Only where
# the build can run what it builds (the web page packs a desktop build's disc); a disc without
# them offers only the best run's ghost.
if(NOT CMAKE_CROSSCOMPILING AND NOT EMSCRIPTEN)
  set(ZELTO_PAR_GHOST_FILES)
  foreach(map ${ZELTO_LEVEL_MAPS})
    get_filename_component(name ${map} NAME_WE)
    string(REGEX REPLACE "^Level" "" number ${name})
    set(run ${PROJECT_SOURCE_DIR}/tests/runs/${name}.txt)
    if(NOT EXISTS ${run} OR NOT number MATCHES "^[0-9]+$")
      continue()
    endif()
    set(ghost ${ZELTO_RESOURCES_DIR}/ghosts/${name}.ghost)
    add_custom_command(
      OUTPUT ${ghost}
      COMMAND ${CMAKE_COMMAND} -DHEADLESS=$<TARGET_FILE:zelto-headless> -DDISC=${ZELTO_DISC_DIR}
              -DRUN=${run} -DLEVEL=${number} -DWORK=${CMAKE_BINARY_DIR}/par_ghosts/${name}
              -DOUT=${ghost} -P ${PROJECT_SOURCE_DIR}/cmake/par_ghost.cmake
      DEPENDS zelto-headless ${run} ${ZELTO_RESOURCES_DIR}/levels/${name}.level
              ${ZELTO_SPRITE_FILES} ${PROJECT_SOURCE_DIR}/cmake/par_ghost.cmake
      COMMENT "Playing ${name}'s committed run for its par ghost"
      VERBATIM)
    list(APPEND ZELTO_PAR_GHOST_FILES ${ghost})
  endforeach()
  add_custom_target(par_ghosts DEPENDS ${ZELTO_PAR_GHOST_FILES})
  add_dependencies(par_ghosts sprites level_files sounds)
  add_dependencies(resources par_ghosts)
endif()
install(DIRECTORY ${ZELTO_DISC_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zelto/disc OPTIONAL)

# The levels' pictures in docs/levels/ (the table of levels in docs/making-levels.md), made by
# `zelto-level preview` at this scale. Remade only when asked:
#   cmake --build --preset default --target level_pictures
# A test (level_picture_*) fails when a committed picture no longer matches its map.
set(ZELTO_LEVEL_PICTURE_SCALE "1/8")
set(ZELTO_LEVEL_PICTURES_DIR ${PROJECT_SOURCE_DIR}/docs/levels)
set(level_picture_commands)
foreach(map ${ZELTO_LEVEL_MAPS})
  get_filename_component(name ${map} NAME_WE)
  list(APPEND level_picture_commands
    COMMAND ${CMAKE_COMMAND} -E env ZELTO_UMD0=${ZELTO_DISC_DIR}
            $<TARGET_FILE:zelto-level> preview ${map} ${ZELTO_LEVEL_PICTURES_DIR}/${name}.png
            --scale ${ZELTO_LEVEL_PICTURE_SCALE})
endforeach()
add_custom_target(level_pictures
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZELTO_LEVEL_PICTURES_DIR}
  ${level_picture_commands}
  DEPENDS zelto-level sprites
  COMMENT "Drawing the levels' pictures into docs/levels/"
  VERBATIM)
