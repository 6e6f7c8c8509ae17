#!/usr/bin/env bash
# Builds the program and writes pictures of its main window, offscreen on the simulated
# cameras, to FOLDER (default: build/screenshots): without a camera and with a streaming one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-$root/build/screenshots}
"$root/scripts/build.sh" release
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/gentl"
# Own settings and an empty producer path, so only the simulated cameras beside the SDK appear.
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" GENICAM_GENTL64_PATH="$work/gentl" \
  QT_QPA_PLATFORM=offscreen "$root/build/release/app/lumeyard-screenshots" "$folder"
