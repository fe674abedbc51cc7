# em++ for the game in a web page (the web preset): emscripten's own toolchain file, wherever
# emscripten is installed (Debian: apt-get install emscripten binaryen).
find_program(ZELTO_EM_CONFIG em-config)
if(NOT ZELTO_EM_CONFIG)
  message(FATAL_ERROR "emscripten not found (em-config): install emscripten and binaryen "
                      "(scripts/install-deps --web)")
endif()
# emcc runs node for its JavaScript steps; a node that is not Debian's does not look among
# Debian's modules (acorn) by itself.
set(zelto_node_path "$ENV{NODE_PATH}")
if(EXISTS /usr/share/nodejs)
  set(zelto_node_path "/usr/share/nodejs")
endif()
set(ENV{NODE_PATH} "${zelto_node_path}")
execute_process(COMMAND ${ZELTO_EM_CONFIG} EMSCRIPTEN_ROOT
                OUTPUT_VARIABLE zelto_emscripten_root OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE zelto_em_config_status)
if(NOT zelto_em_config_status EQUAL 0 OR NOT EXISTS "${zelto_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
  message(FATAL_ERROR "em-config did not name emscripten's folder (got '${zelto_emscripten_root}')")
endif()
include("${zelto_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
set(ZELTO_EMSCRIPTEN_ROOT "${zelto_emscripten_root}" CACHE INTERNAL "")
if(zelto_node_path)
  set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${zelto_node_path})
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${zelto_node_path})
endif()
