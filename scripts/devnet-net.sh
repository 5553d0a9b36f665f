#!/usr/bin/env bash
# Brings pellora-devnet's network of real WireGuard nodes up or down (root; namespaces only,
# the machine's own interfaces, routes and DNS stay as they are).
#   scripts/devnet-net.sh up [NODES] [PREFIX] [more pellora-devnet flags...]
#   scripts/devnet-net.sh helper [PREFIX] [GROUP]   # pellora-tunneld in the client namespace
#   scripts/devnet-net.sh down [PREFIX]
set -euo pipefail
cd "$(dirname "$0")/.."
devnet=${BUILD_DIR:-build}/tools/devnet/pellora-devnet
tunneld=${BUILD_DIR:-build}/src/tunneld/pellora-tunneld
run_dir=/run/pellora-devnet

usage() { sed -n '4,6p' "$0" | sed 's/^# *//' >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "devnet-net: needs root (network namespaces)" >&2; exit 1; }
[ -x "$devnet" ] || { echo "devnet-net: build first: bash scripts/build.sh" >&2; exit 1; }

check_prefix() {
  [[ $1 =~ ^[a-z][a-z0-9]{0,7}$ ]] || { echo "devnet-net: bad prefix: $1" >&2; exit 2; }
}

# The process of a pid file if it still runs as the named program.
pid_of() {
  local pid
  pid=$(cat "$1" 2>/dev/null) || return 1
  [[ $pid =~ ^[0-9]+$ ]] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$2" ] || return 1
  echo "$pid"
}
running_pid() { pid_of "$run_dir/$1.pid" pellora-devnet; }
helper_pid() { pid_of "$run_dir/$1-tunneld.pid" pellora-tunneld; }

# The helper's files: its socket folder is readable by all (the socket itself only by its
# group); state and log stay root's.
helper_dir() { echo "$run_dir/$1-helper"; }

helper() {
  local prefix=${1:-pnet} group=${2:-} pid
  check_prefix "$prefix"
  [ -x "$tunneld" ] || { echo "devnet-net: build first: bash scripts/build.sh" >&2; exit 1; }
  running_pid "$prefix" >/dev/null || { echo "devnet-net: $prefix is not up; 'up' first" >&2; exit 1; }
  if pid=$(helper_pid "$prefix"); then
    echo "devnet-net: the helper of $prefix already runs (pid $pid)" >&2
    exit 1
  fi
  [ -n "$group" ] || group=$(id -gn "${SUDO_USER:-root}")
  local dir sock log
  dir=$(helper_dir "$prefix")
  mkdir -p "$dir" && chmod 0755 "$dir"
  sock=$dir/tunnel.sock log=$run_dir/$prefix-tunneld.log
  # Inside the namespace /etc/resolv.conf is /etc/netns/$prefix-client/resolv.conf: the helper
  # writes its resolvers there, never to the machine's own file.
  ip netns exec "$prefix-client" "$tunneld" --socket "$sock" --interface "$prefix-tun" \
    --state-file "$run_dir/$prefix-tunneld.state" --dns file --resolv-conf /etc/resolv.conf \
    --group "$group" >"$log" 2>&1 &
  echo $! >"$run_dir/$prefix-tunneld.pid"
  for _ in $(seq 50); do
    [ -S "$sock" ] && break
    helper_pid "$prefix" >/dev/null || { cat "$log" >&2; exit 1; }
    sleep 0.2
  done
  [ -S "$sock" ] || { cat "$log" >&2; stop_helper "$prefix"; exit 1; }
  cat <<INFO
pellora-tunneld runs in $prefix-client (pid $(cat "$run_dir/$prefix-tunneld.pid")): socket $sock
(group $group), interface $prefix-tun, log $log. Build the client against it with
  -DPELLORA_TUNNEL_SOCKET=$sock
'down $prefix' stops it first, which undoes whatever tunnel it still has.
INFO
}

stop_helper() {
  local prefix=$1 pid
  if pid=$(helper_pid "$prefix"); then
    kill -TERM "$pid"
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
  fi
  # A killed helper's changes are in its state file; undo them inside the namespace.
  if [ -e "$run_dir/$prefix-tunneld.state" ] && ip netns list | grep -q "^$prefix-client\b"; then
    ip netns exec "$prefix-client" "$tunneld" --restore-only --interface "$prefix-tun" \
      --socket "$(helper_dir "$prefix")/tunnel.sock" --state-file "$run_dir/$prefix-tunneld.state" --dns file --resolv-conf /etc/resolv.conf || true
  fi
  rm -rf "$run_dir/$prefix-tunneld.pid" "$(helper_dir "$prefix")"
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
Start pellora-tunneld in the client namespace with: $0 helper $prefix
Bring it down with: $0 down $prefix
INFO
}

down() {
  local prefix=${1:-pnet} pid
  check_prefix "$prefix"
  stop_helper "$prefix"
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
  helper) shift; helper "$@" ;;
  down) shift; down "$@" ;;
  *) usage ;;
esac
