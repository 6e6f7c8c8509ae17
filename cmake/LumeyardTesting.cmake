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
# LUMEYARD_TEST_PER_PROGRAM registers each test program as one ctest test that runs all of its
# tests in one process. Under the sanitizers a process's start and its leak check at exit cost
# more than most tests do, so the sanitizer flavours take it; the release suite keeps one
# process per test, which names each failure and keeps every test on its own.
option(LUMEYARD_TEST_PER_PROGRAM "Register one ctest test per test program instead of one per test" OFF)
set(LUMEYARD_TEST_ENVIRONMENT "")
if(LUMEYARD_SANITIZER STREQUAL "address")
  set(LUMEYARD_TEST_ENVIRONMENT "ASAN_OPTIONS=intercept_tls_get_addr=0")
elseif(LUMEYARD_SANITIZER STREQUAL "thread")
  # Qt and glib are not built with the sanitizer: their hand-offs between threads look like races.
  set(LUMEYARD_TEST_ENVIRONMENT "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan-qt.supp")
endif()

# The headers nearly every test program parses, compiled once per flavour: one set for the test
# programs that use the toolkit, one for those that do not. Each set belongs to a program of its
# own that is built like a test program (same options, -fPIE), since a precompiled header serves
# only units compiled exactly as it was; -Winvalid-pch makes a unit it cannot serve an error
# instead of a silent slow build.
if(LUMEYARD_BUILD_TESTS)
  find_package(Qt5 REQUIRED COMPONENTS Widgets Test)
  set(LUMEYARD_TEST_HEADERS <gtest/gtest.h> <algorithm> <atomic> <chrono> <condition_variable> <cstdint>
      <cstring> <functional> <future> <map> <memory> <mutex> <set> <sstream> <stdexcept> <string>
      <thread> <vector>)
  set(LUMEYARD_QT_TEST_HEADERS <QAction> <QApplication> <QCheckBox> <QComboBox> <QCoreApplication> <QDir>
      <QElapsedTimer> <QFile> <QImage> <QJsonArray> <QJsonDocument> <QJsonObject> <QLabel> <QLineEdit>
      <QObject> <QPointer> <QPushButton> <QSettings> <QSignalSpy> <QSpinBox> <QString> <QStringList>
      <QTemporaryDir> <QTest> <QThreadPool> <QTimer> <QToolBar> <QVariant> <QWidget>)
  # A C set too: a program reusing these needs one for each of its languages.
  set(LUMEYARD_C_TEST_HEADERS <stdint.h> <stdio.h> <stdlib.h> <string.h>)
  set(pch_sources ${PROJECT_SOURCE_DIR}/cmake/testing/PrecompiledHeaders.cpp
                  ${PROJECT_SOURCE_DIR}/cmake/testing/PrecompiledHeaders.c)
  # Each header goes to the units of its own language.
  foreach(set TEST QT_TEST)
    list(TRANSFORM LUMEYARD_${set}_HEADERS REPLACE "<(.+)>" "$<$<COMPILE_LANGUAGE:CXX>:<\\1$<ANGLE-R>>")
  endforeach()
  list(TRANSFORM LUMEYARD_C_TEST_HEADERS REPLACE "<(.+)>" "$<$<COMPILE_LANGUAGE:C>:<\\1$<ANGLE-R>>")
  add_executable(lumeyard_test_pch EXCLUDE_FROM_ALL ${pch_sources})
  target_link_libraries(lumeyard_test_pch PRIVATE GTest::gtest_main)
  target_precompile_headers(lumeyard_test_pch PRIVATE ${LUMEYARD_TEST_HEADERS})
  add_executable(lumeyard_qt_test_pch EXCLUDE_FROM_ALL ${pch_sources})
  target_link_libraries(lumeyard_qt_test_pch PRIVATE GTest::gtest_main Qt5::Widgets Qt5::Test)
  target_precompile_headers(lumeyard_qt_test_pch PRIVATE ${LUMEYARD_TEST_HEADERS} ${LUMEYARD_QT_TEST_HEADERS})
  foreach(pch lumeyard_test_pch lumeyard_qt_test_pch)
    target_precompile_headers(${pch} PRIVATE ${LUMEYARD_C_TEST_HEADERS})
    target_compile_options(${pch} PRIVATE -O0 -pthread -Winvalid-pch)
    set_target_properties(${pch} PROPERTIES UNITY_BUILD OFF)
  endforeach()
endif()

# lumeyard_uses_qt(<out> libs...): whether linking these libraries brings the toolkit's headers,
# directly or through what they pass on to their users.
function(lumeyard_uses_qt out)
  set(pending ${ARGN})
  set(seen)
  set(found FALSE)
  while(pending AND NOT found)
    list(POP_FRONT pending lib)
    if(lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    if(lib MATCHES "^Qt5::")
      set(found TRUE)
    elseif(TARGET ${lib})
      get_target_property(passed ${lib} INTERFACE_LINK_LIBRARIES)
      if(passed)
        # A private dependency of a static library is passed on for linking only, without its headers.
        list(FILTER passed EXCLUDE REGEX "^\\$<LINK_ONLY:")
        list(APPEND pending ${passed})
      endif()
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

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
  # What tests share beyond one folder (a small full disk) is there.
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/testing/include)
  # The test programs' own code is not what a flavour measures: unoptimised, it compiles in
  # about half the time, while the libraries under test keep the flavour's optimisation.
  # -pthread as some libraries pass it on: it defines a macro the headers test.
  target_compile_options(${T_NAME} PRIVATE -O0 -pthread -Winvalid-pch)
  # The C sources, some of which check a stricter C dialect, compile without the C set; it exists
  # because a program that takes another's precompiled headers needs them for each language.
  foreach(source IN LISTS T_SOURCES)
    if(source MATCHES "\\.c$")
      set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  lumeyard_uses_qt(uses_qt ${T_LIBS})
  if(uses_qt)
    # The toolkit's test headers are built for the modules they find: every program that uses the
    # toolkit takes the same ones, so that the one precompiled set serves it.
    target_link_libraries(${T_NAME} PRIVATE Qt5::Widgets Qt5::Test)
    target_precompile_headers(${T_NAME} REUSE_FROM lumeyard_qt_test_pch)
  else()
    target_precompile_headers(${T_NAME} REUSE_FROM lumeyard_test_pch)
  endif()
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
  if(LUMEYARD_TEST_PER_PROGRAM)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    # A whole program takes longer than the default bound for one test.
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 900 ${properties})
  elseif(properties)
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
