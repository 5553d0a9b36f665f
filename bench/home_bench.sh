#!/usr/bin/env bash
# The home screen at rest (root): CPU of pellora over a window of S seconds, disconnected and
# connected through a real WireGuard node (goal: at most 0.5 % of one core each), and its peak
# RSS on the home screen against the empty window of bench/startup.sh (goal: ratio at most 1.4).
#   bench/home_bench.sh [--build DIR] [--seconds S] [--runs N] [--only disconnected|connected|memory]
#
# Everything runs in the client namespace of a pellora-devnet network of its own (one node,
# ready at the first poll), under Xvfb with a throwaway home, D-Bus session and keyring. The
# build is the default one: its API (http://127.0.0.1:18480/) is forwarded inside the namespace
# to the simulator, and its helper socket (/run/pellora/tunnel.sock) is a private mount, so
# neither the machine's /run/pellora nor its network is used. Per-thread CPU and wake-ups
# (context switches) of the window are printed as well: they tell what runs at rest.
# The CPU runs start on a fresh home, so their peak RSS includes the first compilation of the
# shaders; the memory runs come after an unmeasured start that fills that cache, as later starts do.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build seconds=60 runs=5 only=

if [ "${1:-}" = --inside ]; then
  inside=1
  shift
fi
while (($#)); do
  case $1 in
    --build) build=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--seconds S] [--runs N] [--only disconnected|connected|memory]" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces)" >&2; exit 1; }
app=$PWD/$build/src/app/pellora boxtool=$PWD/$build/tools/boxtool/pellora-box
tunneld=$PWD/$build/src/tunneld/pellora-tunneld
for f in "$app" "$boxtool" "$tunneld" "$PWD/$build/tools/devnet/pellora-devnet"; do
  [ -x "$f" ] || { echo "no $f; build first" >&2; exit 1; }
done
grep -q 'kApiBaseUrl\[\] = "http://127.0.0.1:18480/"' "$build/src/core/generated/build_settings.h" ||
  { echo "$build is not the default build (API http://127.0.0.1:18480/)" >&2; exit 1; }

if [ -z "${inside:-}" ]; then
  prefix=hb$(($$ % 100000))
  work=$(mktemp -d /tmp/pellora-home-bench.XXXXXX)
  made_run_dir=
  cleanup() {
    BUILD_DIR=$build bash scripts/devnet-net.sh down "$prefix" >/dev/null 2>&1 || true
    [ -n "$made_run_dir" ] && rmdir /run/pellora 2>/dev/null
    rm -rf "$work"
  }
  trap cleanup EXIT
  # Only the mount point: the socket itself lives on a tmpfs mounted in a namespace of ours.
  [ -d /run/pellora ] || { mkdir /run/pellora && made_run_dir=1; }
  BUILD_DIR=$build bash scripts/devnet-net.sh up 1 "$prefix" --ready-after 0 >/dev/null
  bare_build=$PWD/$build/bench-bare-window
  cmake -S bench/bare_window -B "$bare_build" -G Ninja >/dev/null
  cmake --build "$bare_build" >/dev/null
  BENCH_PREFIX=$prefix BENCH_WORK=$work BENCH_BARE=$bare_build/bare-window \
    timeout $((seconds * 2 + runs * 60 + 300)) \
    unshare --mount --propagation private bash "$0" --inside --build "$build" \
    --seconds "$seconds" --runs "$runs" ${only:+--only "$only"}
  exit
fi

# In a mount namespace of our own from here on.
prefix=$BENCH_PREFIX work=$BENCH_WORK ns=$BENCH_PREFIX-client
ready=$(sed -n 's/^pellora-devnet ready //p' "/run/pellora-devnet/$prefix.log")
field() { python3 -c 'import json,sys; d=json.loads(sys.argv[1]); print(eval(sys.argv[2]))' "$ready" "$1"; }
key=$(field 'd["demoKey"]')
node=$(field 'd["network"]["nodes"][0]["node_id"]')
port=$(field 'd["http"]')
mount -t tmpfs -o mode=0755 tmpfs /run/pellora
pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do timeout 15 tail --pid="$pid" -f /dev/null 2>/dev/null || true; done
}
trap stop_all EXIT

# The build's API address, inside the namespace, to the simulator.
ip netns exec "$ns" timeout 3600 python3 -c '
import asyncio, sys
host, port = sys.argv[1], int(sys.argv[2])
async def pipe(r, w):
    try:
        while data := await r.read(65536):
            w.write(data)
            await w.drain()
    except OSError:
        pass
    finally:
        w.close()
async def handle(r, w):
    try:
        ur, uw = await asyncio.open_connection(host, port)
    except OSError:
        w.close()
        return
    await asyncio.gather(pipe(r, uw), pipe(ur, w))
async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", 18480)
    async with server:
        await server.serve_forever()
asyncio.run(main())
' 10.77.0.1 "$port" &
pids+=($!)
ip netns exec "$ns" "$tunneld" --socket /run/pellora/tunnel.sock --interface "$prefix-tun" \
  --state-file "$work/tunneld.state" --dns file --resolv-conf /etc/resolv.conf --group root \
  >"$work/helper.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S /run/pellora/tunnel.sock ] && break; sleep 0.1; done
[ -S /run/pellora/tunnel.sock ] || { cat "$work/helper.log" >&2; exit 1; }

# A fresh home with a signed-in user; "connected" also picks the node, so that the home
# screen's node watcher connects by itself a second after it opens.
fresh_home() {
  rm -rf "$work/home"
  mkdir -p "$work/home/Documents" "$work/home/run"
  chmod 700 "$work/home/run"
  local sets=(isLoggedIn=true "token=$key" isChooseSelected=false)
  [ "$1" = connected ] && sets=(isLoggedIn=true "token=$key" "nodeid=$node" nodeidprice=0.01
    country=Germany countryiso=de isChooseSelected=true)
  for kv in "${sets[@]}"; do
    local value=${kv#*=} kind=--text
    [[ $value == true || $value == false ]] && kind=--bool
    "$boxtool" put "$work/home/Documents" "${kv%%=*}" "$kind" "$value" >/dev/null
  done
}

# One X session in the namespace; the body reads BENCH_* from the environment.
session() {
  HOME=$work/home XDG_RUNTIME_DIR=$work/home/run BENCH_APP=$app BENCH_HELPER_LOG=$work/helper.log \
    BENCH_SECONDS=$seconds BENCH_RUNS=$runs BENCH_BARE=$BENCH_BARE BENCH_MODE=$1 \
    ip netns exec "$ns" dbus-run-session -- \
    xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" bash -c "$body" \
    2> >(grep -v "Failed to set fd limit" >&2)  # dbus-daemon's, not ours
}

body='
set -uo pipefail
echo -n bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
log=$HOME/pellora.log
ticks() { awk "{ print \$14 + \$15 }" "/proc/$1/stat"; }
# Per thread: "tid name ticks switches".
threads() {
  for t in /proc/$1/task/*; do
    printf "%s %s %s %s\n" "${t##*/}" "$(tr " " _ <"$t/comm")" \
      "$(sed "s/.*) //" "$t/stat" | awk "{ print \$12 + \$13 }")" \
      "$(awk "/ctxt_switches/ { s += \$2 } END { print s }" "$t/status")"
  done
}
hwm() { awk "/VmHWM/ { print \$2 }" "/proc/$1/status"; }
wait_for() {  # file pattern seconds
  local end=$((SECONDS + $3))
  while ((SECONDS < end)); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
end() { kill -TERM "$1" 2>/dev/null; timeout 15 tail --pid="$1" -f /dev/null || kill -KILL "$1"; wait "$1" 2>/dev/null; }
home() {  # starts pellora, waits for /home; prints its pid
  : >"$log"
  # Not on our output: the caller reads it through $(...) up to its end.
  PELLORA_TRACE_ROUTES=1 "$BENCH_APP" >/dev/null 2>"$log" &
  local pid=$!
  wait_for "$log" "^route: /home$" 60 || { echo "no /home:" >&2; cat "$log" >&2; end $pid; return 1; }
  echo $pid
}

if [ "$BENCH_MODE" = memory ]; then
  measure_bare() {
    PELLORA_TRACE_STARTUP=1 "$BENCH_BARE" >/dev/null 2>"$HOME/bare.log" &
    local pid=$!
    wait_for "$HOME/bare.log" first-frame-epoch-ms 30 || { end $pid; return 1; }
    sleep 3; hwm $pid; end $pid
  }
  measure_home() {
    local pid; pid=$(home) || return 1
    sleep 3; hwm $pid; end $pid
  }
  measure_bare >/dev/null; measure_home >/dev/null  # warm-up: font and shader caches
  : >"$HOME/mem.txt"
  for i in $(seq "$BENCH_RUNS"); do
    echo "$(measure_home) $(measure_bare)" >>"$HOME/mem.txt"
  done
  cat "$HOME/mem.txt"
  exit 0
fi

pid=$(home) || exit 1
if [ "$BENCH_MODE" = connected ]; then
  wait_for "$BENCH_HELPER_LOG" "stage: connected" 60 || { echo "not connected:" >&2; tail "$BENCH_HELPER_LOG" >&2; end $pid; exit 1; }
fi
sleep 5  # the lookups and the first balance after the screen opened
threads $pid >"$HOME/threads.0"
t0=$(ticks $pid); s0=$(date +%s%N)
sleep "$BENCH_SECONDS"
t1=$(ticks $pid); s1=$(date +%s%N)
threads $pid >"$HOME/threads.1"
state=$(grep -o "stage: [a-z_]*" "$BENCH_HELPER_LOG" | tail -1 | cut -c8-)
hz=$(getconf CLK_TCK)
awk -v t=$((t1 - t0)) -v hz=$hz -v ns=$((s1 - s0)) -v mode="$BENCH_MODE" -v st="$state" -v hwm=$(hwm $pid) \
  "BEGIN { printf \"%-12s cpu %.3f %% of one core over %.1f s (%d ticks; last helper stage: %s); peak RSS %d KiB\\n\", mode, 100 * t / hz / (ns / 1e9), ns / 1e9, t, st, hwm }"
echo "  threads that ran (tid name: cpu ticks, context switches):"
join "$HOME/threads.0" "$HOME/threads.1" | awk "{ dt = \$6 - \$3; ds = \$7 - \$4; if (dt || ds) printf \"    %s %s: %d ticks, %d switches\\n\", \$1, \$2, dt, ds }"
end $pid
exit 0
'

helper_stop_tunnel() {
  # The next session starts disconnected: the helper drops its tunnel when asked to stop.
  python3 - "$(sed -n 's/.*kPluginId\[\] = "\(.*\)";/\1/p' "$build/src/core/generated/build_settings.h")" <<'PY' || true
import json, socket, sys
s = socket.socket(socket.AF_UNIX); s.settimeout(20); s.connect("/run/pellora/tunnel.sock")
f = s.makefile("rwb")
f.write(json.dumps({"channel": sys.argv[1] + "/wgcontrol"}).encode() + b"\n"); f.flush(); f.readline()
f.write(b'{"id":1,"method":"stop","arguments":null}\n'); f.flush(); f.readline()
PY
}

for mode in disconnected connected memory; do
  [ -n "$only" ] && [ "$only" != "$mode" ] && continue
  fresh_home "$mode"
  if [ "$mode" = memory ]; then
    echo "peak RSS on the home screen and of the empty window, KiB, $runs runs each:"
    { session memory || echo "memory: the session failed" >&2; } | tee "$work/mem.txt" | sed "s/^/  /"
    python3 - "$work/mem.txt" <<'PY'
import statistics, sys
rows = [tuple(map(int, l.split())) for l in open(sys.argv[1]) if len(l.split()) == 2]
home = statistics.median(r[0] for r in rows); bare = statistics.median(r[1] for r in rows)
ratios = [a / b for a, b in rows]
print(f"medians: home {home:.0f} KiB, empty window {bare:.0f} KiB; ratio {home / bare:.2f}"
      f" (pairwise median {statistics.median(ratios):.2f}; goal: at most 1.4)")
PY
  else
    session "$mode" || echo "$mode: the session failed" >&2
    helper_stop_tunnel
  fi
done
