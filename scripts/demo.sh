#!/usr/bin/env bash
# The demo, from an existing build: pellora-devnet on loopback (the build's default URLs point
# at it) and the client, in a throwaway home folder and D-Bus session with its own keyring, so
# the user's own preferences and keys are never touched.
#
#   scripts/demo.sh [--first-run] [--keep-home]
#
# By default the demo account is signed in: the client goes through the loading screen
# (node list, deposit address, balance from the simulator) to the home route. --first-run
# starts like a new user instead (the first-run wrapper, then onboarding after 3 s).
# Without a display it runs under Xvfb for 20 s, prints the routes it passed and saves a
# picture to /tmp/pellora-demo.png.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
signed_in=1 keep_home=0
for arg in "$@"; do
  case $arg in
    --first-run) signed_in=0 ;;
    --keep-home) keep_home=1 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "unknown option $arg" >&2; exit 2 ;;
  esac
done
for bin in src/app/pellora tools/devnet/pellora-devnet tools/boxtool/pellora-box; do
  [ -x "$build/$bin" ] || { echo "$build/$bin was not built" >&2; exit 1; }
done

if [ -z "${PELLORA_DEMO_INNER:-}" ]; then
  export PELLORA_DEMO_INNER=1 PELLORA_DEMO_SIGNED_IN=$signed_in PELLORA_DEMO_KEEP=$keep_home
  exec dbus-run-session -- bash "$0" "$@"
fi

home=$(mktemp -d /tmp/pellora-demo.XXXXXX)
log=$home/devnet.log
devnet_pid=
cleanup() {
  [ -n "$devnet_pid" ] && kill "$devnet_pid" 2>/dev/null || true
  if [ "$PELLORA_DEMO_KEEP" = 1 ]; then echo "demo home kept: $home"; else rm -rf "$home"; fi
}
trap cleanup EXIT
export HOME=$home XDG_RUNTIME_DIR=$home/run
mkdir -p "$home/Documents" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
echo -n demo | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true

"$build/tools/devnet/pellora-devnet" >"$log" 2>&1 &
devnet_pid=$!
for _ in $(seq 100); do
  grep -q '^pellora-devnet ready' "$log" && break
  kill -0 "$devnet_pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.1
done
grep -q '^pellora-devnet ready' "$log" || { echo "pellora-devnet did not start" >&2; exit 1; }
key=$(sed -n 's/.*"demoKey":"\([0-9a-f]\{64\}\)".*/\1/p' "$log" | head -n 1)
echo "pellora-devnet is up; demo API key: $key"

if [ "$PELLORA_DEMO_SIGNED_IN" = 1 ] && [ -n "$key" ]; then
  # A key found in the box is moved into the credential store by the client's first read.
  box=("$build/tools/boxtool/pellora-box" put "$home/Documents")
  "${box[@]}" token --text "$key" >/dev/null
  "${box[@]}" isLoggedIn --bool true >/dev/null
  "${box[@]}" agreeTerms --bool true >/dev/null
fi

export PELLORA_TRACE_ROUTES=1
app=$build/src/app/pellora
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$app"
else
  echo "No display: running Pellora under Xvfb for 20 s" >&2
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    "$1" & pid=$!
    sleep 20
    import -window root /tmp/pellora-demo.png 2>/dev/null && echo "picture: /tmp/pellora-demo.png"
    kill $pid 2>/dev/null; wait $pid 2>/dev/null || true' bash "$app"
fi
