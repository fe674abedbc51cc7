# zelto-sprite, the artists' PNG <-> sprite converter, and the game's sprites: every
# assets/sprites/<Name>.png becomes <build>/disc/resources/sprites/<Name>.sprite.
if(NOT ZELTO_BUILD_TOOLS)
  return()
endif()

find_package(PNG REQUIRED)
include(GNUInstallDirs)

add_executable(zelto-sprite ${PROJECT_SOURCE_DIR}/tools/sprite/zelto_sprite.cpp)
target_include_directories(zelto-sprite PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(zelto-sprite PRIVATE PNG::PNG)
install(TARGETS zelto-sprite RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The names the game loads, in the order of its sprite table. The second active frame of an
# objective is the game's Objective_Active3 (there is no Active2), and its picture is named so.
set(ZELTO_SPRITE_NAMES
  Character_Idle1 Character_Idle2 Character_Run1 Character_Run2
  Character_Jump Character_Fall Character_Swing
  Objective_Default Objective_InRange Objective_Active1 Objective_Active3
  Goal_Inactive Goal_Active
  Number_0 Number_1 Number_2 Number_3 Number_4
  Number_5 Number_6 Number_7 Number_8 Number_9
  MenuButton_Off MenuButton_On)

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
add_dependencies(resources sprites)

# The tool's tests run the tool and read the packed sprites.
function(zelto_sprite_test_dependencies)
  if(TARGET test_sprite_tool)
    add_dependencies(test_sprite_tool zelto-sprite sprites)
  endif()
endfunction()
cmake_language(DEFER CALL zelto_sprite_test_dependencies)
