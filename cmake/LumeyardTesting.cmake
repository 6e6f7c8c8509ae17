# lumeyard_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...])
# Builds one GoogleTest program and registers each of its tests with ctest.
# Label "threads" marks tests that also run under ThreadSanitizer in CI.
function(lumeyard_add_test)
  if(NOT LUMEYARD_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  set(environment "")
  if(LUMEYARD_SANITIZER STREQUAL "thread")
    set(environment "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan-qt.supp")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${environment}")
endfunction()
