# The PostgreSQL driver's own tests and its faults, on a real server the tests start
# (pg_server.cpp); skipped where no PostgreSQL server is installed.
if(ZELTO_BOARD_POSTGRESQL)
  zelto_test(test_pg_store SOURCES ${T}/board/test_pg_store.cpp ${T}/board/pg_server.cpp
    LINKS GTest::gtest stdc++ zelto_board_store TIMEOUT 120)
  zelto_test(test_pg_faults SOURCES ${T}/board/test_pg_faults.cpp ${T}/board/pg_server.cpp
    LINKS GTest::gtest stdc++ zelto_board_store TIMEOUT 180)
endif()
