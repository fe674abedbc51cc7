# The web page's boards in headless Chromium (tests/web/browser_tests.mjs, its boards group)
# against this build's zelto-board: serve (with --site, the page from the service's own origin)
# and verify on a SQLite store in the row's folder, on a free port of 127.0.0.1. Opting in, a
# run posted and verified, a reload, watching and racing the top run, the board down. Made
# where the browser tests are (the web build beside this one, node, Chromium, puppeteer-core);
# skipped (77) when Chromium does not start.
find_program(ZELTO_NODE node)
find_program(ZELTO_CHROMIUM NAMES chromium chromium-browser)
if(ZELTO_WEB_BUILD_DIR AND ZELTO_NODE AND ZELTO_CHROMIUM
   AND EXISTS ${T}/web/node_modules/puppeteer-core/package.json)
  zelto_test(web_boards
    COMMAND ${ZELTO_NODE} ${T}/web/browser_tests.mjs --site ${ZELTO_WEB_BUILD_DIR}/site
            --headless $<TARGET_FILE:zelto-headless> --disc ${ZELTO_DISC_DIR}
            --source ${PROJECT_SOURCE_DIR} --work ${WORK}/web/boards --only boards
            --board $<TARGET_FILE:zelto-board>
    DEPENDS web_site zelto-verify
    LABELS board web TIMEOUT 300 SKIP_RETURN_CODE 77 ENV ZELTO_CHROMIUM=${ZELTO_CHROMIUM})
  set_tests_properties(web_boards PROPERTIES PROCESSORS 2)
endif()
