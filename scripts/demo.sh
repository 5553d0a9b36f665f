#!/usr/bin/env bash
# The demo, from an existing build: pellora-devnet with real WireGuard nodes in network
# namespaces, pellora-tunneld and the client in its client namespace, a throwaway home folder
# and keyring. Needs root for the namespaces: as a normal user it runs itself again with sudo.
#
#   scripts/demo.sh [--first-run] [--pictures FOLDER]
#
# By default the simulator's demo account is signed in; --first-run starts as a new user.
# With a display you drive the window; the demo ends when it closes (or on Ctrl-C), and
# everything it set up goes away. Without a display it walks the road by itself under Xvfb
# (sign in, pick a country, connect, the node's address, disconnect) and saves a picture of
# each step (default folder /tmp/pellora-demo-DATE). A killed run is cleaned up by the next.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
for arg in "$@"; do
  case $arg in
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  esac
done
for bin in src/app/pellora src/tunneld/pellora-tunneld tools/devnet/pellora-devnet \
           tools/boxtool/pellora-box; do
  [ -x "$build/$bin" ] || { echo "$build/$bin was not built" >&2; exit 1; }
done
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then
    echo "The demo builds network namespaces, which needs root; running it again with sudo." >&2
    exec sudo --preserve-env=DISPLAY,XAUTHORITY,BUILD_DIR bash "$0" "$@"
  fi
  echo "The demo builds network namespaces and needs root; sudo is not installed." >&2
  echo "Run it as root: su -c 'bash $0 $*'" >&2
  exit 1
fi
exec /usr/bin/python3 scripts/demo_road.py --build "$build" "$@"
