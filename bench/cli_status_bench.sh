#!/usr/bin/env bash
# Whole-process time of `pellora-cli status` against an empty Qt Core program, run in turn
# (A B A B ...) so that the ratio is taken pair by pair; prints the medians and the median
# ratio. Root: a private mount and network namespace gets its own pellora-tunneld on the
# build's socket path, and a private D-Bus session its own unlocked keyring.
#
#   bash bench/cli_status_bench.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build} runs=${2:-30}
cli=$PWD/$build/src/cli/pellora-cli bare=$PWD/$build/bench/bare_core
box=$PWD/$build/tools/boxtool/pellora-box tunneld=$PWD/$build/src/tunneld/pellora-tunneld
for f in "$cli" "$bare" "$box" "$tunneld"; do [ -x "$f" ] || { echo "no $f; build first" >&2; exit 1; }; done
[ "$(id -u)" = 0 ] || { echo "needs root (a namespace of its own)" >&2; exit 1; }
socket=$(sed -n 's/.*kTunnelSocket\[\] = "\(.*\)";/\1/p' "$build/src/core/generated/build_settings.h")

export CLI=$cli BARE=$bare BOX=$box TUNNELD=$tunneld SOCKET=$socket RUNS=$runs
exec unshare --mount --net --propagation private dbus-run-session -- bash -c '
  set -euo pipefail
  work=$(mktemp -d /tmp/pellora-cli-bench.XXXXXX)
  mkdir -p "$work/Documents" "$work/run" && chmod 700 "$work/run"
  export HOME=$work XDG_RUNTIME_DIR=$work/run
  unset DISPLAY WAYLAND_DISPLAY
  echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  ip link set lo up
  mount -t tmpfs tmpfs "$(dirname "$SOCKET")" 2>/dev/null ||
    { mount -t tmpfs tmpfs /run; mkdir -p "$(dirname "$SOCKET")"; }
  "$TUNNELD" --socket "$SOCKET" --state-file "$work/tunneld.state" --dns file \
    --resolv-conf "$work/resolv.conf" --group root >"$work/tunneld.log" 2>&1 &
  helper=$!
  trap "kill $helper; wait $helper 2>/dev/null; rm -rf \"$work\"" EXIT
  for _ in $(seq 100); do [ -S "$SOCKET" ] && break; sleep 0.05; done
  "$BOX" put "$work/Documents" isLoggedIn --bool true >/dev/null
  "$BOX" put "$work/Documents" token --text "$(printf "%064d" 7)" >/dev/null
  "$BOX" put "$work/Documents" balance --text 12.000 >/dev/null
  "$CLI" status >/dev/null || { echo "pellora-cli status failed" >&2; exit 1; }
  ns() { local s=$(date +%s%N); "$@" >/dev/null; echo $(( $(date +%s%N) - s )); }
  : >"$work/a"; : >"$work/b"; : >"$work/r"
  for _ in $(seq "$RUNS"); do
    a=$(ns "$CLI" status); b=$(ns "$BARE")
    echo "$a" >>"$work/a"; echo "$b" >>"$work/b"; awk -v a="$a" -v b="$b" "BEGIN { print a / b }" >>"$work/r"
  done
  median() { sort -g | awk "{ v[NR] = \$1 } END { printf \"%.3f\n\", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }"; }
  echo "pellora-cli status: median $(median <"$work/a" | awk "{ printf \"%.1f\", \$1 / 1e6 }") ms"
  echo "empty Qt Core program: median $(median <"$work/b" | awk "{ printf \"%.1f\", \$1 / 1e6 }") ms"
  echo "ratio (paired): median $(median <"$work/r")"
'
