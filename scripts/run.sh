#!/usr/bin/env bash
# Installs the dependencies, builds the program and starts it on the simulated cameras.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release
app="$root/build/release/app/lumeyard"
if [ ! -x "$app" ]; then
  echo "The application is not built yet: so far the project holds its libraries and their tests." >&2
  echo "Run scripts/test.sh to build and test them." >&2
  exit 1
fi
exec "$app" "$@"
