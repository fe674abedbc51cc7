# The window's boards (src/platform/sdl/board_*.cpp, the extras' board): its files and signed
# messages alone, then the window against a real zelto-board serve and verify on loopback. The
# window keeps the 60 Hz schedule, and a run it falls behind in is not steady and is rejected:
# those rows run with the tests that keep real time, one at a time.
if(TARGET zelto_platform_sdl)
  pkg_check_modules(SODIUM_WINDOW_TEST REQUIRED IMPORTED_TARGET libsodium)
  zelto_test(test_board_window_files
    SOURCES ${T}/board/test_board_window_files.cpp ${PROJECT_SOURCE_DIR}/src/platform/sdl/board_files.cpp
    LINKS zelto_run PkgConfig::SODIUM_WINDOW_TEST)
endif()
if(TARGET zelto AND TARGET zelto-board)
  pkg_check_modules(CURL_WINDOW_TEST REQUIRED IMPORTED_TARGET libcurl)
  zelto_test(test_board_window
    SOURCES ${T}/board/test_board_window.cpp ${PROJECT_SOURCE_DIR}/src/platform/sdl/board_files.cpp
    LINKS zelto_run PkgConfig::SODIUM_WINDOW_TEST PkgConfig::CURL_WINDOW_TEST
          nlohmann_json::nlohmann_json
    DEFINES ZELTO_BOARD_PROGRAM="$<TARGET_FILE:zelto-board>"
    DEPENDS zelto zelto-board TIMEOUT 300 LABELS realtime SERIAL)
endif()
