#!/usr/bin/env bash
# Installs the dependencies, builds the program and starts it; the SDK finds the simulated
# cameras' producer beside itself. Only the program and what it loads are built: the tests and
# benchmarks wait for scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Checked before the build, so a machine without a screen learns it at once.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'TEXT'
No display found (neither DISPLAY nor WAYLAND_DISPLAY is set): the program opens windows.
Start it from a desktop session, or on a machine without one under a virtual display:
    bash scripts/install-deps.sh
    xvfb-run -a -s "-screen 0 1920x1080x24" bash scripts/run.sh
TEXT
  exit 1
fi

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release --target lumeyard --target lumeyard-sim
exec "$root/build/release/app/lumeyard" "$@"
