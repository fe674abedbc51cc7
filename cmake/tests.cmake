# One GoogleTest executable per file under tests/unit, linked with the game and the headless
# platform. Scripts under tests/integration register themselves in tests/integration/tests.cmake.
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB ZELTO_UNIT_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/unit/*.cpp)
foreach(test_source ${ZELTO_UNIT_TESTS})
  get_filename_component(test_name ${test_source} NAME_WE)
  add_executable(${test_name} ${test_source})
  target_include_directories(${test_name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${test_name} PRIVATE zelto_game zelto_platform_headless GTest::gtest GTest::gtest_main)
  target_compile_definitions(${test_name} PRIVATE
    ZELTO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZELTO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${test_name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "ZELTO_UMD0=${CMAKE_BINARY_DIR}/disc"
    DISCOVERY_TIMEOUT 60)
endforeach()

file(GLOB ZELTO_TEST_CMAKE CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*/tests.cmake)
foreach(test_cmake ${ZELTO_TEST_CMAKE})
  include(${test_cmake})
endforeach()
