# The service's own tests: signing and the requests' parsing, the routes over a store in memory,
# and zelto-board serve end to end on loopback with a SQLite store.
zelto_test(test_board_requests SOURCES ${T}/board/test_board_requests.cpp
  LINKS zelto_board_common)
zelto_test(test_board_server SOURCES ${T}/board/test_board_server.cpp LINKS zelto_board_server)
zelto_test(test_board_end_to_end SOURCES ${T}/board/test_board_end_to_end.cpp
  LINKS zelto_board_server DEFINES ZELTO_BOARD_PROGRAM="$<TARGET_FILE:zelto-board>" TIMEOUT 600)
