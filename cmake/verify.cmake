# Run replays and their verifier (src/verify/, include/verify/): the recorder the desktop
# programs link around their frame loop (src/entry/run_record_entry.cpp: ZELTO_RECORD_RUN and
# the save's best runs), and zelto-verify, which links the
# game and the headless console only. The level is named by content with BLAKE2b-256, from
# Debian's libsodium-dev. A build for another CPU (MIPS, the page) records no run replays: its
# programs link the refusal (src/entry/run_record_none.cpp).
set(ZELTO_RUN_RECORD "")
if(NOT CMAKE_CROSSCOMPILING)
  pkg_check_modules(SODIUM IMPORTED_TARGET libsodium)
  if(NOT SODIUM_FOUND)
    message(FATAL_ERROR "libsodium not found: install libsodium-dev (scripts/install-deps)")
  endif()
  file(GLOB ZELTO_RUN_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/verify/*.cpp)
  list(FILTER ZELTO_RUN_SOURCES EXCLUDE REGEX "/zelto_verify\\.cpp$")
  add_library(zelto_run STATIC ${ZELTO_RUN_SOURCES})
  target_include_directories(zelto_run PUBLIC ${PROJECT_SOURCE_DIR}/include
                                       PRIVATE ${PROJECT_SOURCE_DIR}/src)
  # The game comes from the program that links it: the reference build links its own.
  target_link_libraries(zelto_run PUBLIC PkgConfig::SODIUM PkgConfig::XXHASH)
  zelto_lto_game(zelto_run)
  set(ZELTO_RUN_RECORD zelto_run)
endif()
