# Packs the disc folder DISC into SITE/disc.data and SITE/disc.js (emscripten's file packager),
# mounted at /disc in the page. Run as cmake -DDISC=... -DSITE=... -DPACKAGER=... -P.
if(NOT IS_DIRECTORY "${DISC}/resources")
  message(FATAL_ERROR "no disc at '${DISC}' (a folder holding resources/): build a desktop "
                      "build's resources first (cmake --build --preset default --target resources), "
                      "or set ZELTO_WEB_DISC")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${PACKAGER} ${SITE}/disc.data --preload ${DISC}@/disc
          --js-output=${SITE}/disc.js.part
  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "packing the disc '${DISC}' failed: ${said}")
endif()
file(RENAME ${SITE}/disc.js.part ${SITE}/disc.js)
