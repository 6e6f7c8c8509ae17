#!/usr/bin/env bash
# Installs the dependencies, builds and runs the whole test suite.
#   scripts/test.sh [release|asan|tsan] [ctest args...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/jobs.sh"
flavour=${1:-release}
shift || true

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$flavour"

# Tests never see the user's configuration or a producer installed on the machine.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/gentl"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" GENICAM_GENTL64_PATH="$scratch/gentl"
export QT_QPA_PLATFORM=offscreen

cd "$root/build/$flavour"
jobs=$(lumeyard_jobs)
ctest --output-on-failure --parallel "$jobs" --timeout 300 "$@"
