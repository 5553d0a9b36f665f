#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo: the client against the local
# simulated network.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
exec bash scripts/demo.sh "$@"
