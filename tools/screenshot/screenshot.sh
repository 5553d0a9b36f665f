#!/usr/bin/env bash
# Takes a picture of Pellora once a named route, dialog or sheet is on screen.
#
#   tools/screenshot/screenshot.sh [options] NAME OUT.png
#
#   NAME          a route ("/home") or the screen type of a dialog or sheet ("ErrorPage")
#   --set K=V     stores V under key K in the box before the start (repeatable), through
#                 pellora-box ("true"/"false" as truth values, anything else as text);
#                 without pellora-box the picture is taken of pellora-preview instead
#   --locale L    shorthand for --set locale=L
#   --route R     first route instead of the initial one        (these three use
#   --dialog S    shows the dialog S once the window is up        pellora-preview,
#   --prop K=V    a property of that dialog (repeatable)          tools/preview)
#   --stage CODE  the tunnel reports this stage once the window is up (pellora-preview)
#   --sheet S     shows the bottom sheet S once the window is up (pellora-preview)
#   --devnet-rules JSON  runs pellora-devnet on free ports with these scripted answers
#                 (a JSON array of rules) and points the screens at it (pellora-preview)
#   --build DIR   build folder (default: build)
#   --timeout S   how long to wait for NAME (default 30)
#   --settle S    pause after NAME appears, for transitions and animations (default 1.5)
#
# Runs under Xvfb with a real (software) OpenGL, not the offscreen platform: blurred
# backdrops need OpenGL. The home folder and the D-Bus session are throwaway ones, so the
# box lives in its Documents folder and no running copy of Pellora is disturbed.
set -euo pipefail

cd "$(dirname "$0")/../.."
build=build timeout=30 settle=1.5
sets=() preview_args=() rules=
while (($#)); do
  case $1 in
    --set) sets+=("$2"); shift 2 ;;
    --route) preview_args+=(--route "$2"); shift 2 ;;
    --dialog) preview_args+=(--dialog "$2"); shift 2 ;;
    --prop) preview_args+=(--prop "$2"); shift 2 ;;
    --stage) preview_args+=(--stage "$2"); shift 2 ;;
    --sheet) preview_args+=(--sheet "$2"); shift 2 ;;
    --devnet-rules) rules=$2; shift 2 ;;
    --locale) sets+=("locale=$2"); shift 2 ;;
    --build) build=$2; shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    -h|--help) sed -n '2,24p' "$0"; exit 0 ;;
    --) shift; break ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
(($# == 2)) || { echo "usage: $0 [options] NAME OUT.png" >&2; exit 2; }
name=$1
out=$(realpath -m "$2")
app=$PWD/$build/src/app/pellora
boxtool=$PWD/$build/tools/boxtool/pellora-box
preview=$PWD/$build/tools/preview/pellora-preview
devnet_bin=$PWD/$build/tools/devnet/pellora-devnet
[ -x "$app" ] || { echo "no $app; build first" >&2; exit 1; }

home=$(mktemp -d /tmp/pellora-shot.XXXXXX)
devnet_pid=
trap '[ -n "$devnet_pid" ] && kill $devnet_pid 2>/dev/null; rm -rf "$home"' EXIT
mkdir -p "$home/Documents" "$home/run"
chmod 700 "$home/run"

if [ -n "$rules" ]; then
  [ -x "$devnet_bin" ] || { echo "no $devnet_bin; build it first" >&2; exit 1; }
  printf '{"rules": %s}\n' "$rules" >"$home/scenario.json"
  "$devnet_bin" --port 0 --https-port 0 --admin-port 0 --ca-file "$home/ca.pem" \
    --scenario "$home/scenario.json" >"$home/devnet.out" 2>&1 &
  devnet_pid=$!
  for _ in $(seq 100); do grep -q '^pellora-devnet ready' "$home/devnet.out" && break; sleep 0.1; done
  port=$(grep -o '"http": *[0-9]*' "$home/devnet.out" | grep -o '[0-9]*$') ||
    { echo "pellora-devnet did not start:" >&2; cat "$home/devnet.out" >&2; exit 1; }
  preview_args+=(--api-base "http://127.0.0.1:$port/")
fi

if ((${#sets[@]})) && [ ! -x "$boxtool" ] && ((${#preview_args[@]} == 0)); then
  preview_args+=(--route /onboardingwrap)
fi
if ((${#preview_args[@]})); then
  [ -x "$preview" ] || { echo "no $preview; build it first" >&2; exit 1; }
  for kv in "${sets[@]}"; do preview_args+=(--set "$kv"); done
  app=$preview
elif ((${#sets[@]})); then
  for kv in "${sets[@]}"; do
    value=${kv#*=} kind=--text
    [[ $value == true || $value == false ]] && kind=--bool
    "$boxtool" put "$home/Documents" "${kv%%=*}" "$kind" "$value" >/dev/null
  done
fi
# Arguments reach the program through a file: bash -c below gets no arrays.
: >"$home/args"
((${#preview_args[@]} == 0)) || printf '%s\0' "${preview_args[@]}" >"$home/args"

export SHOT_APP=$app SHOT_NAME=$name SHOT_OUT=$out SHOT_TIMEOUT=$timeout SHOT_SETTLE=$settle
export HOME=$home XDG_RUNTIME_DIR=$home/run
# A private D-Bus session with a throwaway, unlocked keyring: the API key is stored in the
# credential store, and no prompt of the user's own keyring may come up on the picture.
dbus-run-session -- xvfb-run -a -s "-screen 0 480x720x24 +extension GLX" bash -c '
  set -uo pipefail
  echo -n shot | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  log=$HOME/pellora.log
  : >"$log"
  mapfile -d "" args <"$HOME/args"
  PELLORA_TRACE_ROUTES=1 "$SHOT_APP" "${args[@]}" 2>"$log" &
  pid=$!
  deadline=$((SECONDS + SHOT_TIMEOUT))
  found=
  while ((SECONDS < deadline)) && kill -0 $pid 2>/dev/null; do
    if grep -qxE "(route|dialog|sheet): $SHOT_NAME" "$log"; then found=1; break; fi
    sleep 0.1
  done
  if [ -z "$found" ]; then
    echo "\"$SHOT_NAME\" did not appear within ${SHOT_TIMEOUT}s; the program said:" >&2
    cat "$log" >&2
    kill $pid 2>/dev/null
    exit 1
  fi
  sleep "$SHOT_SETTLE"
  import -window root "$SHOT_OUT"
  kill $pid 2>/dev/null
  wait $pid 2>/dev/null
  exit 0
'
colours=$(convert "$out" -format %k info:)
if ((colours < 2)); then
  echo "the picture is blank ($out)" >&2
  exit 1
fi
echo "$out"
