#!/usr/bin/env bash
# Starts the simulator and the client from an existing build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
if [ -x "$build/tools/devnet/pellora-devnet" ]; then
  "$build/tools/devnet/pellora-devnet" &
  pids+=($!)
fi
if [ -x "$build/src/app/pellora" ]; then
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: starting Pellora under Xvfb" >&2
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$build/src/app/pellora"
  fi
  "$build/src/app/pellora"
else
  echo "pellora was not built" >&2
  exit 1
fi
