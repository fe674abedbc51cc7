# The game in a web page beside a desktop build, for the browser tests: when emscripten is
# installed (em-config), the web build is configured and built in <build>/web with the web
# toolchain and this build's disc, and its site is <build>/web/site. Left out of builds with a
# sanitizer (their web page would be the same) and of the memory-stick variant (the page
# plays the disc).
find_program(ZELTO_EM_CONFIG_PROGRAM em-config)
set(ZELTO_WEB_BUILD_DIR "")
if(ZELTO_EM_CONFIG_PROGRAM AND ZELTO_BUILD_TESTS AND NOT ZELTO_MEMORY_STICK
   AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(ZELTO_WEB_BUILD_DIR ${CMAKE_BINARY_DIR}/web)
  # Its jobs are this build's: ZELTO_JOBS, as the scripts build with, else one a processor, as
  # they do without it; read at every configure (the scripts configure before they build).
  unset(ZELTO_WEB_BUILD_JOBS CACHE) # the fixed count that builds configured before kept
  set(ZELTO_WEB_BUILD_JOBS "$ENV{ZELTO_JOBS}")
  if(ZELTO_WEB_BUILD_JOBS STREQUAL "")
    cmake_host_system_information(RESULT ZELTO_WEB_BUILD_JOBS QUERY NUMBER_OF_LOGICAL_CORES)
  elseif(NOT ZELTO_WEB_BUILD_JOBS MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "ZELTO_JOBS must be a number of jobs, 1 or more; it is '$ENV{ZELTO_JOBS}'")
  endif()
  # The programs compile from the start of the build; only the site, which packs the disc,
  # waits for the disc (and so for the level compiler, among the slowest of this build's own
  # objects).
  add_custom_target(web_programs
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DBUILD=${ZELTO_WEB_BUILD_DIR}
            -DDISC=${ZELTO_DISC_DIR} -DJOBS=${ZELTO_WEB_BUILD_JOBS} -DTARGETS=zelto-web,zelto-headless
            -P ${PROJECT_SOURCE_DIR}/cmake/web_subbuild.cmake
    COMMENT "The web page's programs, in ${ZELTO_WEB_BUILD_DIR}"
    USES_TERMINAL
    VERBATIM)
  add_custom_target(web_site ALL
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DBUILD=${ZELTO_WEB_BUILD_DIR}
            -DDISC=${ZELTO_DISC_DIR} -DJOBS=${ZELTO_WEB_BUILD_JOBS}
            -P ${PROJECT_SOURCE_DIR}/cmake/web_subbuild.cmake
    COMMENT "The web page, in ${ZELTO_WEB_BUILD_DIR}"
    USES_TERMINAL
    VERBATIM)
  add_dependencies(web_site web_programs resources)
else()
  message(STATUS "zelto: the web page and its browser tests are left out (no emscripten, a "
                 "sanitizer build, or the memory-stick variant)")
endif()
