#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest inside a private
# D-Bus session that has an unlocked gnome-keyring (the credential store).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build} bash scripts/build.sh
build_dir=${BUILD_DIR:-build}

export PELLORA_BUILD_DIR=$PWD/$build_dir
exec dbus-run-session -- bash -c '
  set -euo pipefail
  export HOME=$(mktemp -d /tmp/pellora-test-home.XXXXXX)
  trap "rm -rf \"$HOME\"" EXIT
  echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  cd "$PELLORA_BUILD_DIR"
  ctest --output-on-failure --timeout 900 "$@"
' bash "$@"
