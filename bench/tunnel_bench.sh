#!/usr/bin/env bash
# Tunnel benchmark (root): start-to-"connected" time of pellora-tunneld, median of 10, and
# iperf3 throughput through its tunnel next to a tunnel set up by hand between the same
# two network namespaces with wireguard-go and `wg` (the ratio's goal is >= 0.95); both
# again with leak protection on (its nftables table in place), against off in the same run.
# Usage: bench/tunnel_bench.sh [build-dir]    Everything it makes is removed on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-${PELLORA_BUILD_DIR:-build}}
helper=$build_dir/src/tunneld/pellora-tunneld
settings=$build_dir/src/core/generated/build_settings.h
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces)" >&2; exit 1; }
for tool in ip wg wireguard-go iperf3 python3 timeout nft; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
[ -x "$helper" ] || { echo "build pellora-tunneld first ($helper)" >&2; exit 1; }
plugin_id=$(sed -n 's/.*kPluginId\[\] = "\(.*\)";/\1/p' "$settings")

id=$$
ns_client=pb-client-$id ns_peer=pb-peer-$id
tun_peer=pbp$id tun_client=pbc$id tun_manual=pbm$id
work=$(mktemp -d /tmp/pellora-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do timeout 10 tail --pid="$pid" -f /dev/null 2>/dev/null || true; done
  ip netns delete "$ns_client" 2>/dev/null || true
  ip netns delete "$ns_peer" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
in_client() { ip netns exec "$ns_client" "$@"; }
in_peer() { ip netns exec "$ns_peer" "$@"; }

# Two namespaces joined by veth; a wireguard-go peer in one of them.
ip netns add "$ns_client"
ip netns add "$ns_peer"
ip link add "pbv$id" netns "$ns_client" type veth peer name "pbw$id" netns "$ns_peer"
ip -n "$ns_client" link set lo up
ip -n "$ns_peer" link set lo up
ip -n "$ns_client" address add 10.210.0.1/24 dev "pbv$id"
ip -n "$ns_peer" address add 10.210.0.2/24 dev "pbw$id"
ip -n "$ns_client" link set "pbv$id" up
ip -n "$ns_peer" link set "pbw$id" up
umask 077
wg genkey >"$work/client.key"
wg genkey >"$work/peer.key"
client_pub=$(wg pubkey <"$work/client.key")
peer_pub=$(wg pubkey <"$work/peer.key")

# Started without a shell function in between, so that $! is the process itself.
LOG_LEVEL=error ip netns exec "$ns_peer" wireguard-go -f "$tun_peer" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "/var/run/wireguard/$tun_peer.sock" ] && break; sleep 0.05; done
in_peer wg set "$tun_peer" private-key "$work/peer.key" listen-port 51820 \
  peer "$client_pub" allowed-ips 10.211.0.1/32
in_peer ip address add 10.211.0.2/24 dev "$tun_peer"
in_peer ip link set "$tun_peer" mtu 1420 up
in_peer iperf3 -s -B 10.211.0.2 -D --pidfile "$work/iperf.pid" >/dev/null
for _ in $(seq 50); do [ -s "$work/iperf.pid" ] && break; sleep 0.05; done
pids+=("$(tr -d '\0' <"$work/iperf.pid")")

cat >"$work/client.conf" <<CONF
[Interface]
PrivateKey = $(cat "$work/client.key")
Address = 10.211.0.1/24
MTU = 1420

[Peer]
PublicKey = $peer_pub
AllowedIPs = 10.211.0.0/24
Endpoint = 10.210.0.2:51820
PersistentKeepalive = 25
CONF

ip netns exec "$ns_client" "$helper" --socket "$work/tunnel.sock" --interface "$tun_client" \
  --state-file "$work/tunneld.state" --dns file --resolv-conf "$work/resolv.conf" \
  --group nogroup >"$work/helper.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -S "$work/tunnel.sock" ] && break; sleep 0.05; done

# Drives the helper through its socket: "start" .. "connected" N times, prints seconds.
# With "up", starts once and leaves the tunnel connected. The second argument, on or off,
# sets leak protection first.
drive() {
  python3 - "$work/tunnel.sock" "$plugin_id" "$work/client.conf" "$1" "${2:-off}" <<'PY'
import json, socket, statistics, sys, time
path, plugin, conf_path, mode, protection = sys.argv[1:6]
config = open(conf_path).read()
def channel(name):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(20)
    s.connect(path)
    f = s.makefile("rwb")
    f.write(json.dumps({"channel": f"{plugin}/{name}"}).encode() + b"\n"); f.flush()
    assert json.loads(f.readline()).get("ok") is True
    return f
control, stage = channel("wgcontrol"), channel("wgstage")
next_id = 0
def call(method, arguments=None):
    global next_id
    next_id += 1
    control.write(json.dumps({"id": next_id, "method": method, "arguments": arguments}).encode() + b"\n")
    control.flush()
    answer = json.loads(control.readline())
    if "error" in answer: sys.exit(f"{method}: {answer['error']}")
def wait_for(event):
    for _ in range(1000):
        if json.loads(stage.readline()).get("event") == event: return
    sys.exit(f"no {event}")
call("initialize", {"localizedDescription": "bench", "win32ServiceName": "pellora"})
call("setProtection", {"protection": protection, "localNetwork": "block", "services": ""})
start_args = {"serverAddress": "10.210.0.2:51820", "wgQuickConfig": config,
              "providerBundleIdentifier": "pellora"}
if mode == "up":
    call("start", start_args); wait_for("connected"); sys.exit(0)
times = []
for _ in range(10):
    t0 = time.monotonic()
    call("start", start_args)
    wait_for("connected")
    times.append(time.monotonic() - t0)
    call("stop"); wait_for("disconnected")
print(f"{statistics.median(times):.3f} {min(times):.3f} {max(times):.3f}")
PY
}

# Throughput of the tunnel now up, in Mbit/s.
throughput() {
  in_client iperf3 -c 10.211.0.2 -t 3 -J | python3 -c \
    'import json,sys; print(json.load(sys.stdin)["end"]["sum_received"]["bits_per_second"]/1e6)'
}

helper_down() {
  python3 - "$work/tunnel.sock" "$plugin_id" <<'PY'
import json, socket, sys
s = socket.socket(socket.AF_UNIX); s.settimeout(20); s.connect(sys.argv[1]); f = s.makefile("rwb")
f.write(json.dumps({"channel": sys.argv[2] + "/wgcontrol"}).encode() + b"\n"); f.flush(); f.readline()
f.write(b'{"id":1,"method":"stop","arguments":null}\n'); f.flush(); f.readline()
PY
}

# The same tunnel by hand.
manual_up() {
  LOG_LEVEL=error ip netns exec "$ns_client" wireguard-go -f "$tun_manual" >/dev/null 2>&1 &
  manual_pid=$!
  pids+=("$manual_pid")
  for _ in $(seq 100); do [ -S "/var/run/wireguard/$tun_manual.sock" ] && break; sleep 0.05; done
  in_client wg set "$tun_manual" private-key "$work/client.key" \
    peer "$peer_pub" allowed-ips 10.211.0.0/24 endpoint 10.210.0.2:51820 persistent-keepalive 25
  in_client ip address add 10.211.0.1/24 dev "$tun_manual"
  in_client ip link set "$tun_manual" mtu 1420 up
  in_client ping -c 1 -W 5 10.211.0.2 >/dev/null
}

manual_down() {
  kill "$manual_pid"
  timeout 10 tail --pid="$manual_pid" -f /dev/null || true
  in_client ip link delete "$tun_manual" 2>/dev/null || true
}

connect_times() {
  local median fastest slowest
  read -r median fastest slowest <<<"$(drive times "$1")"
  printf 'start -> connected, protection %s: median %.0f ms (min %.0f, max %.0f) over 10\n' "$1" \
    "$(python3 -c "print($median*1000)")" "$(python3 -c "print($fastest*1000)")" \
    "$(python3 -c "print($slowest*1000)")"
}
connect_times off
connect_times on

# Rounds alternate between the three, so that a busy moment of the machine hits each.
helper_runs=() protected_runs=() manual_runs=()
for _ in 1 2 3 4 5; do
  drive up off
  helper_runs+=("$(throughput)")
  helper_down
  drive up on
  in_client nft list table inet pellora >/dev/null  # the table is there while measured
  protected_runs+=("$(throughput)")
  helper_down
  manual_up
  manual_runs+=("$(throughput)")
  manual_down
done
median_of() { printf '%s\n' "$@" | sort -g | sed -n 3p; }
helper_mbps=$(median_of "${helper_runs[@]}")
protected_mbps=$(median_of "${protected_runs[@]}")
manual_mbps=$(median_of "${manual_runs[@]}")
printf 'iperf3 through pellora-tunneld: %.0f Mbit/s (median of 5)\n' "$helper_mbps"
printf '  runs: %.0f %.0f %.0f %.0f %.0f\n' "${helper_runs[@]}"
printf 'iperf3 through pellora-tunneld, protection on: %.0f Mbit/s (median of 5)\n' "$protected_mbps"
printf '  runs: %.0f %.0f %.0f %.0f %.0f\n' "${protected_runs[@]}"
printf 'iperf3 through a hand-made tunnel: %.0f Mbit/s (median of 5)\n' "$manual_mbps"
printf '  runs: %.0f %.0f %.0f %.0f %.0f\n' "${manual_runs[@]}"
python3 -c "r=$helper_mbps/$manual_mbps; print(f'ratio: {r:.3f} (goal >= 0.95)')"
python3 -c "r=$protected_mbps/$helper_mbps; print(f'protection on/off: {r:.3f} (goal >= 0.95)')"
