#!/usr/bin/env bash
# Installs the dependencies, builds the program and starts it; the SDK finds the simulated
# cameras' producer beside itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release
exec "$root/build/release/app/lumeyard" "$@"
