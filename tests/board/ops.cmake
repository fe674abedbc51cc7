# Deploying the service: nginx in front of two real servers with the shipped config
# (board/deploy/nginx.conf), unprivileged on loopback over TLS, skipped where nginx is not
# installed (scripts/install-deps --test installs it); the shipped systemd units as systemd
# reads them, skipped without systemd-analyze.
find_program(ZELTO_NGINX_PROGRAM nginx PATHS /usr/sbin /usr/local/sbin)
set(zelto_nginx "")
if(ZELTO_NGINX_PROGRAM)
  set(zelto_nginx ${ZELTO_NGINX_PROGRAM})
endif()
pkg_check_modules(ZELTO_TEST_HTTPLIB QUIET IMPORTED_TARGET cpp-httplib)
zelto_test(test_nginx_front SOURCES ${T}/board/test_nginx_front.cpp
  LINKS PkgConfig::ZELTO_TEST_HTTPLIB TIMEOUT 300
  DEFINES ZELTO_NGINX="${zelto_nginx}" ZELTO_BOARD_PROGRAM="$<TARGET_FILE:zelto-board>")
zelto_test(board_units_read_clean COMMAND ${T}/board/check_units.sh ${PROJECT_SOURCE_DIR}
  $<TARGET_FILE:zelto-board> ${WORK}/board_units_read_clean LABELS board SKIP_RETURN_CODE 77)
