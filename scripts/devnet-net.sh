#!/usr/bin/env bash
# Brings pellora-devnet's network of real WireGuard nodes up or down (root; namespaces only,
# the machine's own interfaces, routes and DNS stay as they are).
#   scripts/devnet-net.sh up [NODES] [PREFIX] [more pellora-devnet flags...]
#   scripts/devnet-net.sh down [PREFIX]
set -euo pipefail
cd "$(dirname "$0")/.."
devnet=${BUILD_DIR:-build}/tools/devnet/pellora-devnet
run_dir=/run/pellora-devnet

usage() { sed -n '4,5p' "$0" | sed 's/^# *//' >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "devnet-net: needs root (network namespaces)" >&2; exit 1; }
[ -x "$devnet" ] || { echo "devnet-net: build first: bash scripts/build.sh" >&2; exit 1; }

check_prefix() {
  [[ $1 =~ ^[a-z][a-z0-9]{0,7}$ ]] || { echo "devnet-net: bad prefix: $1" >&2; exit 2; }
}

# The devnet process of this prefix, if it still runs.
running_pid() {
  local pid
  pid=$(cat "$run_dir/$1.pid" 2>/dev/null) || return 1
  [[ $pid =~ ^[0-9]+$ ]] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = pellora-devnet ] || return 1
  echo "$pid"
}

up() {
  local nodes=${1:-3} prefix=${2:-pnet}
  shift $(($# < 2 ? $# : 2))
  check_prefix "$prefix"
  if pid=$(running_pid "$prefix"); then
    echo "devnet-net: $prefix is already up (pid $pid); 'down $prefix' first" >&2
    exit 1
  fi
  mkdir -p "$run_dir" && chmod 0700 "$run_dir"
  local log=$run_dir/$prefix.log ca=$run_dir/$prefix-ca.pem
  "$devnet" --real-nodes "$nodes" --net-prefix "$prefix" --ca-file "$ca" "$@" >"$log" 2>&1 &
  echo $! >"$run_dir/$prefix.pid"
  for _ in $(seq 150); do
    grep -q '^pellora-devnet ready ' "$log" && break
    kill -0 "$(cat "$run_dir/$prefix.pid")" 2>/dev/null || { cat "$log" >&2; exit 1; }
    sleep 0.2
  done
  grep -q '^pellora-devnet ready ' "$log" || { cat "$log" >&2; down "$prefix"; exit 1; }
  grep '^pellora-devnet: ' "$log"
  cat <<INFO

Network $prefix is up ($nodes node(s)); log $log, CA $ca.
Run a command in the client namespace (resolv.conf there: /etc/netns/$prefix-client/resolv.conf):
  ip netns exec $prefix-client COMMAND
e.g.
  ip netns exec $prefix-client curl --cacert $ca https://api.pellora.test:18443/lookup/
  ip netns exec $prefix-client getent hosts whoami.pellora.test
The services (API, lookup, terms, admin, DNS) are at 10.77.0.1 in $prefix-internet.
Bring it down with: $0 down $prefix
INFO
}

down() {
  local prefix=${1:-pnet} pid
  check_prefix "$prefix"
  if pid=$(running_pid "$prefix"); then
    kill -TERM "$pid"
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
  fi
  rm -f "$run_dir/$prefix.pid" "$run_dir/$prefix-ca.pem"
  # Whatever a killed run left behind (namespaces, wireguard-go, files).
  "$devnet" --teardown --net-prefix "$prefix"
  echo "Network $prefix is down."
}

case ${1:-} in
  up) shift; up "$@" ;;
  down) shift; down "$@" ;;
  *) usage ;;
esac
