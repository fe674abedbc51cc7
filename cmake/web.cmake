# The game in a web page (the web preset, em++): the web console (src/platform/web/) and the
# page around it, assembled in <build>/site/: index.html, page.js, page.css, zelto.js and
# zelto.wasm (the game), disc.js and disc.data (the disc, packed). Everything is a plain file: any
# static host serves it.
#
# No threads: plain hosts cannot send the cross-origin isolation headers that wasm threads
# need. The game's blocking frame loop gives the page back at the vertical blank through
# ASYNCIFY. Only the functions that reach that wait through direct calls are rewritten for it
# (ASYNCIFY_IGNORE_INDIRECT: main, the frame, the display's blank, the backend's wait, and the
# few that reach setjmp's helpers), so the game's own code stays as fast and small as it was.
#
# The disc comes from a desktop build, whose tools make it: ZELTO_WEB_DISC, the disc folder of
# that build (build/default/disc for the preset's).
set(ZELTO_WEB_DISC "${PROJECT_SOURCE_DIR}/build/default/disc" CACHE PATH
    "The disc folder (holding resources/) of a desktop build, packed into the page")

set(zelto_web_dir ${PROJECT_SOURCE_DIR}/src/platform/web)
file(GLOB ZELTO_PLATFORM_WEB_SOURCES CONFIGURE_DEPENDS ${zelto_web_dir}/*.cpp)
# The page checks a shared level with the level tools' file reader (it needs nothing else of
# theirs), for the reason of a refusal.
add_library(zelto_platform_web STATIC ${ZELTO_PLATFORM_WEB_SOURCES}
            ${PROJECT_SOURCE_DIR}/tools/level/level_file.cpp)
target_include_directories(zelto_platform_web PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
target_link_libraries(zelto_platform_web PUBLIC zelto_platform_common)

zelto_entry(zelto-web ${ZELTO_MAP_REFUSED})
set_target_properties(zelto-web PROPERTIES OUTPUT_NAME zelto SUFFIX .js)
target_link_libraries(zelto-web PRIVATE zelto_game zelto_platform_web)
target_link_options(zelto-web PRIVATE
  -sENVIRONMENT=web
  -sASYNCIFY
  "-sASYNCIFY_IMPORTS=['web_js_wait_until','web_js_yield']"
  -sASYNCIFY_IGNORE_INDIRECT=1
  -sALLOW_MEMORY_GROWTH=1
  -sFORCE_FILESYSTEM=1
  "-sEXPORTED_RUNTIME_METHODS=['FS','ENV','callMain','addRunDependency','removeRunDependency']"
  "-sEXPORTED_FUNCTIONS=['_main','_malloc','_free','_web_frame_number','_web_console_clock','_web_request_exit',
    '_web_serve_file','_web_level_refusal','_web_run_rules']"
  --pre-js ${zelto_web_dir}/host.js)
set_property(TARGET zelto-web APPEND PROPERTY LINK_DEPENDS ${zelto_web_dir}/host.js)

# zelto-headless for node, on the machine's own files (NODERAWFS): the same wasm game without
# the page, for checking its frames against the desktop's quickly.
set_target_properties(zelto-headless PROPERTIES SUFFIX .js)
target_link_options(zelto-headless PRIVATE -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1
  -sALLOW_MEMORY_GROWTH=1 --pre-js ${zelto_web_dir}/headless_node.js)
set_property(TARGET zelto-headless APPEND PROPERTY LINK_DEPENDS ${zelto_web_dir}/headless_node.js)

# The site. The disc is packed afresh at every build (it takes a moment), so an edited level
# is always in it.
set(ZELTO_WEB_SITE_DIR ${CMAKE_BINARY_DIR}/site)
set(zelto_site_files ${zelto_web_dir}/site/index.html ${zelto_web_dir}/site/page.js
    ${zelto_web_dir}/site/page.css ${zelto_web_dir}/site/boards.js)
add_custom_target(site ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZELTO_WEB_SITE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${zelto_site_files}
          $<TARGET_FILE:zelto-web> $<TARGET_FILE_DIR:zelto-web>/zelto.wasm ${ZELTO_WEB_SITE_DIR}
  COMMAND ${CMAKE_COMMAND} -DDISC=${ZELTO_WEB_DISC} -DSITE=${ZELTO_WEB_SITE_DIR}
          -DPACKAGER=${ZELTO_EMSCRIPTEN_ROOT}/tools/file_packager.py
          -P ${PROJECT_SOURCE_DIR}/cmake/web_pack_disc.cmake
  DEPENDS zelto-web ${zelto_site_files}
  COMMENT "The web site in ${ZELTO_WEB_SITE_DIR}"
  VERBATIM)
