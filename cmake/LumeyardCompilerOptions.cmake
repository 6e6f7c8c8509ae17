# Warnings and sanitizers for every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic)
if(LUMEYARD_WERROR)
  add_compile_options(-Werror)
endif()

# lld links the test programs in under half the time of the default linker; the scripts install it.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld LUMEYARD_HAVE_LLD)
if(LUMEYARD_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(LUMEYARD_FUZZ)
  # Every object carries the fuzzer's coverage; only the fuzz programs link its main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(LUMEYARD_SANITIZER STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(LUMEYARD_SANITIZER STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT LUMEYARD_SANITIZER STREQUAL "")
  message(FATAL_ERROR "LUMEYARD_SANITIZER must be empty, 'address' or 'thread'")
endif()
