#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   scripts/build.sh [release|debug|asan|tsan] [--target NAME]... [extra cmake args...]
# Without --target everything is built; CMAKE_BUILD_PARALLEL_LEVEL limits the parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/jobs.sh"
flavour=${1:-release}
shift || true

# Release and the sanitizer flavours carry line tables only (-g1): enough for every stack
# trace and sanitizer report, at a fraction of the compile and link cost of full debug
# information, which the debug flavour keeps. The sanitizers build at -O1, which their
# reports need no less than -O0 and which runs the suite faster, and run each test program in one
# process (LUMEYARD_TEST_PER_PROGRAM).
lines_only=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
sanitized=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
           -DLUMEYARD_BUILD_BENCHMARKS=OFF -DLUMEYARD_TEST_PER_PROGRAM=ON)
case "$flavour" in
  release) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "${lines_only[@]}") ;;
  debug)   args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g -DCMAKE_CXX_FLAGS_DEBUG=-g) ;;
  # The sanitizer flavours leave out the benchmarks; ThreadSanitizer builds only the threaded
  # tests, which are all it runs.
  asan)    args=("${sanitized[@]}" -DLUMEYARD_SANITIZER=address) ;;
  tsan)    args=("${sanitized[@]}" -DLUMEYARD_SANITIZER=thread -DLUMEYARD_TEST_LABELS=threads) ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac

targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target) [ $# -ge 2 ] || { echo "--target needs a name" >&2; exit 2; }
              targets+=(--target "$2"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

jobs=$(lumeyard_jobs)
build_dir="$root/build/$flavour"
cmake -S "$root" -B "$build_dir" -G Ninja "${args[@]}"
cmake --build "$build_dir" --parallel "$jobs" "${targets[@]}"
