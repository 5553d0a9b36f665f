#!/usr/bin/env bash
# Configures and builds Pellora into ${BUILD_DIR:-build}. Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null

# Ninja's moc step does not notice headers added since the last build: when the set of
# source files changes, make every target's moc step run again.
listing=$(find src tools tests -name '*.h' 2>/dev/null | sort | sha1sum | cut -d' ' -f1)
if [ "$(cat "$build_dir/.header-listing" 2>/dev/null)" != "$listing" ]; then
  find "$build_dir" -path '*_autogen/timestamp' -delete
  echo "$listing" >"$build_dir/.header-listing"
fi
cmake --build "$build_dir" -j"$(nproc)"
