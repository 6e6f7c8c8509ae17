# lumeyard_add_fuzz_target(NAME name SOURCES ... [LIBS ...] CORPUS dir [INPUT file])
# A libFuzzer program in a fuzzing build (LUMEYARD_FUZZ, clang); in a test build the same
# entry point replays every input of the corpus folder as the ctest test <name>_corpus, and
# the one INPUT file alone, as libFuzzer is given a finding, as <name>_input.
set(LUMEYARD_FUZZ_REPLAY_MAIN ${CMAKE_CURRENT_LIST_DIR}/fuzz/ReplayMain.cpp)

if(LUMEYARD_FUZZ)
  # The program's shared libraries link with -Wl,--no-undefined. Clang puts a static sanitizer
  # runtime into executables only, which leaves the libraries' sanitizer symbols undefined;
  # every binary links the shared runtime instead, and finds it beside the compiler's.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} --print-runtime-dir
                  OUTPUT_VARIABLE LUMEYARD_SANITIZER_RUNTIME_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
  add_link_options(-shared-libsan -Wl,-rpath,${LUMEYARD_SANITIZER_RUNTIME_DIR})
  # The shared runtime must come first among a program's libraries. -fsanitize=fuzzer would
  # put the C++ library in front of it, so libFuzzer is linked behind the program's objects.
  set(LUMEYARD_FUZZER_RUNTIME ${LUMEYARD_SANITIZER_RUNTIME_DIR}/libclang_rt.fuzzer-x86_64.a)
endif()

function(lumeyard_add_fuzz_target)
  cmake_parse_arguments(F "" "NAME;CORPUS;INPUT" "SOURCES;LIBS" ${ARGN})
  if(LUMEYARD_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS}
                          -Wl,--whole-archive ${LUMEYARD_FUZZER_RUNTIME} -Wl,--no-whole-archive)
  elseif(LUMEYARD_BUILD_TESTS AND NOT LUMEYARD_TEST_LABELS)
    # A replay carries no label, so a build narrowed to labelled tests leaves it out.
    add_executable(${F_NAME}_replay ${F_SOURCES} ${LUMEYARD_FUZZ_REPLAY_MAIN}
                   ${PROJECT_SOURCE_DIR}/cmake/testing/LeakSuppressions.cpp)
    target_link_libraries(${F_NAME}_replay PRIVATE ${F_LIBS})
    add_test(NAME ${F_NAME}_corpus COMMAND ${F_NAME}_replay ${F_CORPUS})
    set(tests ${F_NAME}_corpus)
    if(F_INPUT)
      add_test(NAME ${F_NAME}_input COMMAND ${F_NAME}_replay ${F_INPUT})
      list(APPEND tests ${F_NAME}_input)
    endif()
    # What every replay does with an input it cannot read, checked on the first one.
    get_property(checked GLOBAL PROPERTY LUMEYARD_FUZZ_UNREADABLE_CHECKED)
    if(NOT checked)
      set_property(GLOBAL PROPERTY LUMEYARD_FUZZ_UNREADABLE_CHECKED ON)
      add_test(NAME fuzz_replay_unreadable_input
               COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/fuzz/UnreadableInput.sh $<TARGET_FILE:${F_NAME}_replay>)
      set_tests_properties(fuzz_replay_unreadable_input PROPERTIES SKIP_RETURN_CODE 77)
      list(APPEND tests fuzz_replay_unreadable_input)
    endif()
    if(LUMEYARD_TEST_ENVIRONMENT)
      set_tests_properties(${tests} PROPERTIES ENVIRONMENT "${LUMEYARD_TEST_ENVIRONMENT}")
    endif()
  endif()
endfunction()
