# The PostgreSQL driver's own tests and its faults, on a real server the tests start
# (pg_server.cpp); skipped where no PostgreSQL server is installed. They break connections on
# purpose, which leaks in libpqxx 6.4 (pg_lsan.supp).
#
# GoogleTest and libstdc++ come first: the run replays' library (linked through the store)
# holds libstdc++'s string functions too, and an archive after GoogleTest would supply them,
# pulling in the verifier, which needs the game.
if(ZELTO_BOARD_POSTGRESQL)
  set(zelto_pg_leaks LSAN_OPTIONS=suppressions=${T}/board/pg_lsan.supp)
  zelto_test(test_pg_store SOURCES ${T}/board/test_pg_store.cpp ${T}/board/pg_server.cpp
    LINKS GTest::gtest stdc++ zelto_board_store ENV ${zelto_pg_leaks} TIMEOUT 120)
  zelto_test(test_pg_faults SOURCES ${T}/board/test_pg_faults.cpp ${T}/board/pg_server.cpp
    LINKS GTest::gtest stdc++ zelto_board_store ENV ${zelto_pg_leaks} TIMEOUT 180)
endif()
