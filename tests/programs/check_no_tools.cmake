# The shipped programs hold the game and the console, not the level tools: no symbol of the map
# compiler, the lint or the Tiled reader is in them, while the tools' map programs, built from
# the same entry, have them (so that the check would see them). The JSON library is no mark of
# the tools: the window reads the boards' answers with it.
# cmake -DNM=<nm> -DSHIPPED=<program>[;<program>...] -DTOOLS=<program> -P check_no_tools.cmake
cmake_minimum_required(VERSION 3.25)

# The tools' symbols of a program, one a line, in the variable named out.
function(zelto_tool_symbols program out)
  execute_process(COMMAND ${NM} -C ${program} RESULT_VARIABLE status OUTPUT_VARIABLE symbols
                  ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} ${program}: ${error}")
  endif()
  string(REGEX MATCHALL "[^\n]*(map_build|lint_|tiled_compile|tiled_read)[^\n]*" found "${symbols}")
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

foreach(program ${SHIPPED})
  zelto_tool_symbols(${program} found)
  list(LENGTH found count)
  if(count GREATER 0)
    list(GET found 0 first)
    message(FATAL_ERROR "${program} holds ${count} symbols of the level tools, such as\n  ${first}")
  endif()
endforeach()
zelto_tool_symbols(${TOOLS} found)
if(NOT found)
  message(FATAL_ERROR "${TOOLS} holds no symbol of the level tools: the check looks for the wrong names")
endif()
message(STATUS "the shipped programs hold none of the level tools")
