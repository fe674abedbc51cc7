# Run replays and their verifier (src/verify/, include/verify/): the recorder the programs link
# around their frame loop (src/entry/run_record_entry.cpp: ZELTO_RECORD_RUN and the save's best
# runs), and zelto-verify, which links the game and the headless console only. The level is
# named by content with BLAKE2b-256, our own (src/verify/blake2b.cpp), so every build (the
# desktop, MIPS, the page) records the same run replays. Debian's libsodium-dev, where the build
# finds it, is only the tests' second opinion on that hash.
if(NOT CMAKE_CROSSCOMPILING)
  pkg_check_modules(SODIUM QUIET IMPORTED_TARGET libsodium)
endif()
file(GLOB ZELTO_RUN_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/verify/*.cpp)
list(FILTER ZELTO_RUN_SOURCES EXCLUDE REGEX "/zelto_verify\\.cpp$")
add_library(zelto_run STATIC ${ZELTO_RUN_SOURCES})
target_include_directories(zelto_run PUBLIC ${PROJECT_SOURCE_DIR}/include
                                     PRIVATE ${PROJECT_SOURCE_DIR}/src)
# The game comes from the program that links it: the reference build links its own. The state
# hashes are XXH3: the shared library on the desktop, the header's inline code elsewhere
# (cmake/platform.cmake).
if(CMAKE_CROSSCOMPILING)
  target_include_directories(zelto_run SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/xxhash)
  target_compile_definitions(zelto_run PRIVATE ZELTO_XXHASH_INLINE=1)
else()
  target_link_libraries(zelto_run PUBLIC PkgConfig::XXHASH)
endif()
zelto_lto_game(zelto_run)
