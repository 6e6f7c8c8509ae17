#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   scripts/build.sh [release|debug|asan|tsan] [extra cmake args...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
shift || true

case "$flavour" in
  release) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  debug)   args=(-DCMAKE_BUILD_TYPE=Debug) ;;
  asan)    args=(-DCMAKE_BUILD_TYPE=Debug -DLUMEYARD_SANITIZER=address) ;;
  tsan)    args=(-DCMAKE_BUILD_TYPE=Debug -DLUMEYARD_SANITIZER=thread) ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac

build_dir="$root/build/$flavour"
cmake -S "$root" -B "$build_dir" -G Ninja "${args[@]}" "$@"
cmake --build "$build_dir" --parallel "$(nproc)"
