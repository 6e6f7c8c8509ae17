# lumeyard_add_fuzz_target(NAME name SOURCES ... [LIBS ...] CORPUS dir)
# A libFuzzer program in a fuzzing build (LUMEYARD_FUZZ, clang); in a test build the same
# entry point replays every input of the corpus folder as the ctest test <name>_corpus.
set(LUMEYARD_FUZZ_REPLAY_MAIN ${CMAKE_CURRENT_LIST_DIR}/fuzz/ReplayMain.cpp)

function(lumeyard_add_fuzz_target)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(LUMEYARD_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  elseif(LUMEYARD_BUILD_TESTS)
    add_executable(${F_NAME}_replay ${F_SOURCES} ${LUMEYARD_FUZZ_REPLAY_MAIN})
    target_link_libraries(${F_NAME}_replay PRIVATE ${F_LIBS})
    add_test(NAME ${F_NAME}_corpus COMMAND ${F_NAME}_replay ${F_CORPUS})
  endif()
endfunction()
