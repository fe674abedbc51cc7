# The console services on this host. common: what both backends share (threads and the exit
# request, files, the pad latch and input scripts, the display's bookkeeping and frame hashes).
# headless: the standard library, POSIX and libpng only. sdl: a window, the keyboard and
# controllers. The shared part calls into its backend, so its objects go into each backend's
# library rather than a library of their own.
# A host without threads (the web page) runs the game's threads one after the other
# (kernel_cooperative.cpp) instead of as the host's own (kernel.cpp).
file(GLOB ZELTO_PLATFORM_COMMON_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/common/*.cpp)
if(EMSCRIPTEN)
  list(FILTER ZELTO_PLATFORM_COMMON_SOURCES EXCLUDE REGEX "/kernel\\.cpp$")
else()
  list(FILTER ZELTO_PLATFORM_COMMON_SOURCES EXCLUDE REGEX "/kernel_cooperative\\.cpp$")
endif()
add_library(zelto_platform_common OBJECT ${ZELTO_PLATFORM_COMMON_SOURCES})
target_include_directories(zelto_platform_common PUBLIC ${PROJECT_SOURCE_DIR}/include
                                                 PRIVATE ${PROJECT_SOURCE_DIR}/src)
if(EMSCRIPTEN)
  target_compile_definitions(zelto_platform_common PRIVATE ZELTO_HOST_THREADS=0)
else()
  target_link_libraries(zelto_platform_common PUBLIC Threads::Threads)
endif()
# A replay names the build that recorded it and hashes the game's level folder.
target_compile_definitions(zelto_platform_common PRIVATE
  ZELTO_REPLAY_BUILD="Zelto ${PROJECT_VERSION}"
  ZELTO_REPLAY_LEVELS_DIR="${ZELTO_RESOURCE_ROOT}levels")

# XXH3-64 for the frame hashes, from Debian's libxxhash-dev: the shared library, through its
# run-time choice of the CPU's vector unit where it has one. A build for another CPU (MIPS, the
# web) has no such library: it compiles the header's own inline code, copied alone into the
# build so that no other header of this host comes with it.
if(CMAKE_CROSSCOMPILING)
  find_file(ZELTO_XXHASH_HEADER xxhash.h)
  if(NOT ZELTO_XXHASH_HEADER)
    find_file(ZELTO_XXHASH_HEADER xxhash.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  endif()
  if(NOT ZELTO_XXHASH_HEADER)
    message(FATAL_ERROR "xxhash.h not found: install libxxhash-dev (scripts/install-deps)")
  endif()
  configure_file(${ZELTO_XXHASH_HEADER} ${CMAKE_BINARY_DIR}/xxhash/xxhash.h COPYONLY)
  target_include_directories(zelto_platform_common SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/xxhash)
  target_compile_definitions(zelto_platform_common PRIVATE ZELTO_XXHASH_INLINE=1)
else()
  pkg_check_modules(XXHASH IMPORTED_TARGET libxxhash)
  if(NOT XXHASH_FOUND)
    message(FATAL_ERROR "xxHash not found: install libxxhash-dev (scripts/install-deps)")
  endif()
  target_link_libraries(zelto_platform_common PUBLIC PkgConfig::XXHASH)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LIBRARIES PkgConfig::XXHASH)
  check_cxx_source_compiles([[
#include <xxhash.h>
#include <xxh_x86dispatch.h>
int main() { return (int)XXH3_64bits_dispatch("", 0); }
]] ZELTO_XXHASH_DISPATCH)
  unset(CMAKE_REQUIRED_LIBRARIES)
  if(ZELTO_XXHASH_DISPATCH)
    target_compile_definitions(zelto_platform_common PRIVATE ZELTO_XXHASH_DISPATCH=1)
  endif()
endif()

# Without ZELTO_HEADLESS_PNG (a build for another CPU, with nothing but the C++ library) the
# headless backend refuses captures instead of writing PNG files.
option(ZELTO_HEADLESS_PNG "Headless captures as PNG files, with libpng" ON)
file(GLOB ZELTO_PLATFORM_HEADLESS_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/headless/*.cpp)
add_library(zelto_platform_headless STATIC ${ZELTO_PLATFORM_HEADLESS_SOURCES})
target_include_directories(zelto_platform_headless PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(zelto_platform_headless PUBLIC zelto_platform_common)
if(ZELTO_HEADLESS_PNG)
  find_package(PNG REQUIRED)
  target_link_libraries(zelto_platform_headless PRIVATE PNG::PNG)
  target_compile_definitions(zelto_platform_headless PRIVATE ZELTO_HEADLESS_PNG=1)
else()
  target_compile_definitions(zelto_platform_headless PRIVATE ZELTO_HEADLESS_PNG=0)
endif()

if(ZELTO_BUILD_SDL)
  pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
  pkg_check_modules(SDL2_MIXER REQUIRED IMPORTED_TARGET SDL2_mixer)
  file(GLOB ZELTO_PLATFORM_SDL_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/sdl/*.cpp)
  add_library(zelto_platform_sdl STATIC ${ZELTO_PLATFORM_SDL_SOURCES})
  target_include_directories(zelto_platform_sdl PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(zelto_platform_sdl PUBLIC zelto_platform_common PkgConfig::SDL2 PkgConfig::SDL2_MIXER)
  # The boards' client (src/platform/sdl/board_client.cpp): HTTP through libcurl, the key's
  # signatures through libsodium. Only the window talks to a board.
  pkg_check_modules(CURL_SDL REQUIRED IMPORTED_TARGET libcurl)
  pkg_check_modules(SODIUM_SDL REQUIRED IMPORTED_TARGET libsodium)
  find_package(nlohmann_json REQUIRED)
  target_link_libraries(zelto_platform_sdl PRIVATE PkgConfig::CURL_SDL PkgConfig::SODIUM_SDL
                                                   nlohmann_json::nlohmann_json)
  # ZELTO_CAPTURE in the window too, with the headless console's PNG writer.
  find_package(PNG REQUIRED)
  target_sources(zelto_platform_sdl PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/headless/capture.cpp)
  target_link_libraries(zelto_platform_sdl PRIVATE PNG::PNG)
  target_compile_definitions(zelto_platform_sdl PRIVATE ZELTO_HEADLESS_PNG=1)
  # On X11 the backend takes a lost display from Xlib itself, which would otherwise exit() from
  # inside whatever call noticed it; the handler that lets the program go on is Xlib 1.7's.
  find_package(X11)
  set(zelto_sdl_x11 0)
  if(X11_FOUND)
    include(CheckSymbolExists)
    set(CMAKE_REQUIRED_INCLUDES ${X11_INCLUDE_DIR})
    set(CMAKE_REQUIRED_LIBRARIES ${X11_LIBRARIES})
    check_symbol_exists(XSetIOErrorExitHandler X11/Xlib.h ZELTO_HAVE_X_IO_ERROR_EXIT_HANDLER)
    unset(CMAKE_REQUIRED_INCLUDES)
    unset(CMAKE_REQUIRED_LIBRARIES)
    if(ZELTO_HAVE_X_IO_ERROR_EXIT_HANDLER)
      set(zelto_sdl_x11 1)
      target_link_libraries(zelto_platform_sdl PRIVATE X11::X11)
    endif()
  endif()
  if(NOT zelto_sdl_x11)
    message(STATUS "zelto: no Xlib 1.7 or later (libx11-dev); a lost X display ends the window "
                   "through Xlib's exit()")
  endif()
  target_compile_definitions(zelto_platform_sdl PRIVATE ZELTO_SDL_X11=${zelto_sdl_x11})
endif()
