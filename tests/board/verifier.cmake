# The verifier workers and the audit (board/verifier/): pools of real zelto-verify processes on a
# store in memory and on each driver's, verifiers killed on purpose, their confinement.
zelto_test(test_verifier_pool SOURCES ${T}/board/test_verifier_pool.cpp
  LINKS zelto_board_verifier zelto_board_test_stores TIMEOUT 300)
