#!/usr/bin/env bash
# Installs what the build, the tests and the program need on a Debian 12 machine.
# Packages already present are skipped; nothing is downloaded outside Debian's archive.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git lld
  qtbase5-dev qtbase5-dev-tools qttools5-dev qttools5-dev-tools libqt5svg5-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libaravis-dev libusb-1.0-0-dev libxml2-dev
  zlib1g-dev libpng-dev
  clang-14 libclang-rt-14-dev
  libopencv-core-dev libopencv-imgproc-dev
  xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
