# Configures (once) and builds the web build BUILD from SOURCE with the disc DISC, JOBS jobs at a
# time: the targets TARGETS (a list separated by commas), or everything. Run as
# cmake -DSOURCE=... -DBUILD=... -DDISC=... -DJOBS=... [-DTARGETS=a,b] -P.
if(NOT EXISTS ${BUILD}/CMakeCache.txt)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G Ninja
            -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/web-toolchain.cmake
            -DCMAKE_BUILD_TYPE=Release -DZELTO_WEB_DISC=${DISC}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE ${BUILD}/CMakeCache.txt)
    message(FATAL_ERROR "configuring the web build in ${BUILD} failed")
  endif()
endif()
set(targets "")
if(TARGETS)
  string(REPLACE "," ";" targets "${TARGETS}")
  list(PREPEND targets --target)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --parallel ${JOBS} ${targets}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the web build in ${BUILD} failed")
endif()
