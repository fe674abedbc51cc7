# Running the service: nginx in front of it with the shipped config (board/deploy/nginx.conf),
# on loopback; skipped where nginx is not installed (scripts/install-deps --test installs it).
find_program(ZELTO_NGINX_PROGRAM nginx PATHS /usr/sbin /usr/local/sbin)
set(zelto_nginx "")
if(ZELTO_NGINX_PROGRAM)
  set(zelto_nginx ${ZELTO_NGINX_PROGRAM})
endif()
pkg_check_modules(ZELTO_TEST_HTTPLIB QUIET IMPORTED_TARGET cpp-httplib)
# The systemd units of board/deploy/ as systemd reads them (skipped without systemd-analyze).
zelto_test(board_units_read_clean COMMAND ${T}/board/check_units.sh ${PROJECT_SOURCE_DIR}
  $<TARGET_FILE:zelto-board> ${WORK}/board_units_read_clean LABELS board SKIP_RETURN_CODE 77)
