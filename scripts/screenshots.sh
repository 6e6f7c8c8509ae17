#!/usr/bin/env bash
# Builds the program and writes pictures of all its windows, offscreen on the simulated
# cameras, to FOLDER (default: build/screenshots): the main window without a camera and with
# one and two streaming cameras, every dock, every camera settings page and the dialogs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-$root/build/screenshots}
"$root/scripts/build.sh" release --target lumeyard-screenshots --target lumeyard-sim
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/gentl"
# Own settings and an empty producer path, so only the simulated cameras beside the SDK appear.
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" GENICAM_GENTL64_PATH="$work/gentl" \
  QT_QPA_PLATFORM=offscreen "$root/build/release/app/lumeyard-screenshots" "$folder"
