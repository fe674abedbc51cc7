# Removes from a level folder every .level file that no map gives any more (a map deleted or
# renamed), so that the disc holds exactly the levels of assets/levels/. Run by the build as
#   cmake -DLEVELS_DIR=<folder> -DKEEP=<name>,<name>,... -P prune_levels.cmake
# with the names of the maps (Level1, Level2, ...). Only files ending in .level are looked at.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED LEVELS_DIR)
  message(FATAL_ERROR "prune_levels.cmake: LEVELS_DIR is not set")
endif()
string(REPLACE "," ";" keep "${KEEP}")
file(GLOB levels LIST_DIRECTORIES false "${LEVELS_DIR}/*.level")
foreach(level ${levels})
  get_filename_component(name "${level}" NAME)
  string(REGEX REPLACE "\\.level$" "" name "${name}")
  if(NOT name IN_LIST keep)
    message(STATUS "Removing ${level}: no map assets/levels/${name}.tmj gives it")
    file(REMOVE "${level}")
  endif()
endforeach()
