# Every source file of the tree has a name of its own, and every header is included one way, so
# that a stack trace, a profile or a search names one file:
# - no two .c, .cpp, .h or .inc files under include/, src/, tools/, board/, tests/ and bench/
#   share a name;
# - each #include "..." spells the file it names from that file's root: a header of include/ or
#   src/ from there ("level/level.h", "platform/common/replay.h"), a tool's or the board
#   service's from the tree's top ("tools/level/tiled.h", "board/store/store.h"), a test helper
#   of tests/support/ by its name alone, and any other
#   file by its name alone, beside the file that includes it;
# - the game and the console (include/, src/) include nothing of the tools or the tests, and
#   no floor calls up: above the game and the console stand the save, then the extras (which
#   read the save), then the frame loop (which composes them), then the run replays and their
#   verifier (which watch and drive the frame loop), then the programs' entry. One
#   file is let through: the web page's check of a shared level, which reads it with the level
#   tools' file reader (tools/level/level_file.h, no JSON) to say why it is refused.
# Then the same check on small planted trees in WORK, each with one such fault, must find it.
# cmake -DSOURCE=<source folder> -DWORK=<folder> -P check_source_names.cmake
cmake_minimum_required(VERSION 3.25)

# The floor of a file of include/ or src/, by its room (the folder under include/ or src/): 0
# for the game and the console.
function(zelto_source_floor path out)
  set(floor 0)
  if(path MATCHES "^(include|src)/([^/]+)/")
    set(room ${CMAKE_MATCH_2})
    set(rooms save extras frame verify entry)
    list(FIND rooms ${room} at)
    math(EXPR floor "${at} + 1")
  endif()
  set(${out} ${floor} PARENT_SCOPE)
endfunction()

# The faults found in the tree at root, one a line, in the variable named out.
function(zelto_source_name_faults root out)
  set(faults "")
  set(files "")
  foreach(folder include src tools board tests bench)
    file(GLOB_RECURSE found RELATIVE ${root} ${root}/${folder}/*.c ${root}/${folder}/*.cpp
         ${root}/${folder}/*.h ${root}/${folder}/*.inc)
    list(APPEND files ${found})
  endforeach()
  # The packages the browser tests install (tests/web/node_modules) are not the tree's.
  list(FILTER files EXCLUDE REGEX "(^|/)node_modules/")
  list(SORT files)
  # Each name's one file.
  foreach(file ${files})
    get_filename_component(name ${file} NAME)
    string(MAKE_C_IDENTIFIER "${name}" key)
    if(DEFINED where_${key})
      list(APPEND faults "${file}: shares its name with ${where_${key}}")
    else()
      set(where_${key} ${file})
    endif()
  endforeach()
  foreach(file ${files})
    get_filename_component(folder ${file} DIRECTORY)
    file(STRINGS ${root}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" spelled "${line}")
      get_filename_component(name ${spelled} NAME)
      string(MAKE_C_IDENTIFIER "${name}" key)
      if(NOT DEFINED where_${key})
        list(APPEND faults "${file}: includes \"${spelled}\", no file of the tree")
        continue()
      endif()
      set(target ${where_${key}})
      if(target MATCHES "^(include|src)/(.*)$")
        set(expected ${CMAKE_MATCH_2})
      elseif(target MATCHES "^(tools|board)/")
        set(expected ${target})
      elseif(target MATCHES "^tests/support/")
        set(expected ${name})
      else()
        set(expected ${name})
        get_filename_component(target_folder ${target} DIRECTORY)
        if(NOT target_folder STREQUAL folder)
          list(APPEND faults "${file}: includes ${target}, which is neither public, private to "
                             "src/, a tool's nor a test helper of tests/support/")
          continue()
        endif()
      endif()
      if(NOT spelled STREQUAL expected)
        list(APPEND faults "${file}: includes ${target} as \"${spelled}\", spell it \"${expected}\"")
      endif()
      if(file MATCHES "^(include|src)/" AND target MATCHES "^(tools|board|tests|bench)/"
         AND NOT (file STREQUAL "src/platform/web/web_level.cpp"
                  AND target STREQUAL "tools/level/level_file.h"))
        list(APPEND faults "${file}: the game includes ${target}, which is not the game's")
      endif()
      if(file MATCHES "^(include|src)/" AND target MATCHES "^(include|src)/")
        zelto_source_floor(${file} file_floor)
        zelto_source_floor(${target} target_floor)
        if(target_floor GREATER file_floor)
          list(APPEND faults "${file}: includes ${target}, a floor above it")
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} "${faults}" PARENT_SCOPE)
endfunction()

zelto_source_name_faults(${SOURCE} faults)
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "the tree's source names:\n  ${text}")
endif()

# Planted trees: the files each holds ("path=text", the text's lines joined by |), and the fault
# the check must report for it.
set(plant_names "two files of one name")
set(plant_names_files "src/level/level.cpp=" "tools/level/level.cpp=")
set(plant_names_fault "tools/level/level.cpp: shares its name with src/level/level.cpp")
set(plant_spelled "a header spelled two ways")
set(plant_spelled_files "src/platform/common/replay.h=" "src/platform/common/replay.cpp=#include \"replay.h\""
    "tests/platform/test_replay.cpp=#include \"platform/common/replay.h\"")
set(plant_spelled_fault "src/platform/common/replay.cpp: includes src/platform/common/replay.h as \"replay.h\", spell it \"platform/common/replay.h\"")
set(plant_tool "the game including a tool")
set(plant_tool_files "src/entry/main.cpp=#include \"tools/play/map_play.h\"" "tools/play/map_play.h=")
set(plant_tool_fault "src/entry/main.cpp: the game includes tools/play/map_play.h, which is not the game's")
set(plant_elsewhere "a helper of another folder")
set(plant_elsewhere_files "tests/soak/body_in_walls.h=" "tests/game/test_runs.cpp=#include \"body_in_walls.h\"")
set(plant_elsewhere_fault "tests/game/test_runs.cpp: includes tests/soak/body_in_walls.h, which is neither public")
set(plant_up "the game calling up into the save")
set(plant_up_files "include/save/save.h=" "src/states/level_state.cpp=#include \"save/save.h\"")
set(plant_up_fault "src/states/level_state.cpp: includes include/save/save.h, a floor above it")
foreach(plant names spelled tool elsewhere up)
  set(root ${WORK}/${plant})
  file(REMOVE_RECURSE ${root})
  foreach(entry ${plant_${plant}_files})
    string(FIND "${entry}" "=" at)
    string(SUBSTRING "${entry}" 0 ${at} path)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${entry}" ${at} -1 text)
    string(REPLACE "|" "\n" text "${text}")
    file(WRITE ${root}/${path} "${text}\n")
  endforeach()
  zelto_source_name_faults(${root} found)
  string(FIND "${found}" "${plant_${plant}_fault}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${plant_${plant}}: the check should report\n  ${plant_${plant}_fault}\n"
                        "it reports:\n  ${found}")
  endif()
endforeach()
message(STATUS "every source file has a name of its own and every header one spelling")
