# The verifier workers and the audit (board/verifier/): pools of real zelto-verify processes on a
# store in memory and on SQLite, verifiers killed on purpose, their confinement. The standard
# library comes first: libgtest.a would otherwise take std::string's members from the first
# archive that has them, zelto_run's game objects.
zelto_test(test_verifier_pool SOURCES ${T}/board/test_verifier_pool.cpp
  LINKS stdc++ zelto_board_verifier TIMEOUT 300)
