#!/usr/bin/env bash
# Press → "Connected" (root): ConnectionFlow against a real WireGuard node of pellora-devnet's
# network whose service is ready at the first poll, median over RUNS, next to its floor (the
# 2 s poll pause + the start request's and the poll's round trips + the helper's start →
# connected), all measured in the same run. Goal: ratio at most 1.15.
#   bench/connect_bench.sh [--build DIR] [--runs N]
# The network and the helper get a prefix of their own and are removed on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build runs=10
while (($#)); do
  case $1 in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--runs N]" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces)" >&2; exit 1; }
bench=$PWD/$build/bench/connect_bench
[ -x "$bench" ] || { echo "no $bench; build it first (target connect_bench)" >&2; exit 1; }

prefix=cb$(($$ % 100000))
export BUILD_DIR=$build
trap 'bash scripts/devnet-net.sh down "$prefix" >/dev/null 2>&1 || true' EXIT
bash scripts/devnet-net.sh up 1 "$prefix" --ready-after 0 >/dev/null
bash scripts/devnet-net.sh helper "$prefix" >/dev/null
ready=$(sed -n 's/^pellora-devnet ready //p' "/run/pellora-devnet/$prefix.log")
# Through `ip netns exec`, so that name lookups read the namespace's resolver file.
PELLORA_BENCH_NETWORK=$ready ip netns exec "$prefix-client" \
  timeout 600 "$bench" "/run/pellora-devnet/$prefix-helper/tunnel.sock" "$runs"
