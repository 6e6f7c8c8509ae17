# lumeyard_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...])
# Builds one GoogleTest program and registers each of its tests with ctest.
# Label "threads" marks tests that also run under ThreadSanitizer in CI.
# The leak checker of GCC 12's AddressSanitizer mistakes, by chance, the dynamic TLS block of a
# dlopen'ed module (the producer files) for an old glibc layout, reads a garbage range and dies
# after the test passed ("LeakSanitizer has encountered a fatal error"). Without its
# __tls_get_addr interception the checker scans static TLS and stacks only.
# LUMEYARD_TEST_LABELS (a ';' list) keeps only the tests that carry one of these labels: the
# ThreadSanitizer build needs the threaded test programs alone.
set(LUMEYARD_TEST_LABELS "" CACHE STRING "Build only the tests with one of these labels (empty: all)")
set(LUMEYARD_TEST_ENVIRONMENT "")
if(LUMEYARD_SANITIZER STREQUAL "address")
  set(LUMEYARD_TEST_ENVIRONMENT "ASAN_OPTIONS=intercept_tls_get_addr=0")
elseif(LUMEYARD_SANITIZER STREQUAL "thread")
  # Qt and glib are not built with the sanitizer: their hand-offs between threads look like races.
  set(LUMEYARD_TEST_ENVIRONMENT "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan-qt.supp")
endif()

function(lumeyard_add_test)
  if(NOT LUMEYARD_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  # Outside the chosen labels the program is still declared, so that the folder's further
  # settings for it hold, but neither built by default nor registered with ctest.
  set(wanted TRUE)
  if(LUMEYARD_TEST_LABELS)
    set(wanted FALSE)
    foreach(label IN LISTS T_LABELS)
      if(label IN_LIST LUMEYARD_TEST_LABELS)
        set(wanted TRUE)
      endif()
    endforeach()
  endif()
  set(exclude)
  if(NOT wanted)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  add_executable(${T_NAME} ${exclude} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/testing/LeakSuppressions.cpp)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  # The test programs' own code is not what a flavour measures: unoptimised, it compiles in
  # about half the time, while the libraries under test keep the flavour's optimisation.
  target_compile_options(${T_NAME} PRIVATE -O0)
  if(NOT wanted)
    return()
  endif()
  set(properties)
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  if(LUMEYARD_TEST_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${LUMEYARD_TEST_ENVIRONMENT}")
  endif()
  if(properties)
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
