# The store's rows: its contract on every driver, and SQLite's faults.
#
# zelto_board_test_stores: open_test_store (test_stores.h) for the board's tests, with the
# tests' PostgreSQL server (pg_server.cpp) where it is there; any board row links it.
set(zelto_board_test_stores_sources ${T}/board/test_stores.cpp)
set(zelto_board_test_stores_defines ZELTO_BINARY_DIR="${CMAKE_BINARY_DIR}")
if(EXISTS ${T}/board/pg_server.cpp)
  list(APPEND zelto_board_test_stores_sources ${T}/board/pg_server.cpp)
  list(APPEND zelto_board_test_stores_defines ZELTO_TEST_PG_SERVER=1)
endif()
add_library(zelto_board_test_stores STATIC ${zelto_board_test_stores_sources})
# The store links the run replays (zelto_run), which need the game and the headless console.
target_link_libraries(zelto_board_test_stores PUBLIC zelto_board_store ${GAME})
target_compile_definitions(zelto_board_test_stores PRIVATE ${zelto_board_test_stores_defines})
target_compile_options(zelto_board_test_stores PRIVATE ${zelto_test_debug_options})

# Every driver's contract: one suite, run on SQLite and on a real PostgreSQL.
zelto_test(test_store_contract SOURCES ${T}/board/test_store_contract.cpp
  LINKS zelto_board_test_stores zelto_board_store Threads::Threads)
# SQLite's own: a disk that fills or fails at every write in turn, a process killed in the
# middle of its transactions, another process holding the file, the paths refused.
zelto_test(test_sqlite_faults SOURCES ${T}/board/test_sqlite_faults.cpp
  LINKS zelto_board_test_stores zelto_board_store)
