#!/usr/bin/env bash
# Takes a picture of Pellora once a named route, dialog or sheet is on screen.
#
#   tools/screenshot/screenshot.sh [options] NAME OUT.png
#
#   NAME          a route ("/home") or the screen type of a dialog or sheet ("ErrorPage")
#   --set K=V     stores V under key K in the box before the start (repeatable), through
#                 pellora-box ("pellora-box put BOX K V"); skipped when the build has no pellora-box
#   --locale L    shorthand for --set locale=L
#   --build DIR   build folder (default: build)
#   --timeout S   how long to wait for NAME (default 30)
#   --settle S    pause after NAME appears, for transitions and animations (default 1.5)
#
# Runs under Xvfb with a real (software) OpenGL, not the offscreen platform: blurred
# backdrops need OpenGL. The home folder is a throwaway one, so the box lives in its
# Documents folder and no running copy of Pellora is disturbed.
set -euo pipefail

cd "$(dirname "$0")/../.."
build=build timeout=30 settle=1.5
sets=()
while (($#)); do
  case $1 in
    --set) sets+=("$2"); shift 2 ;;
    --locale) sets+=("locale=$2"); shift 2 ;;
    --build) build=$2; shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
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
[ -x "$app" ] || { echo "no $app; build first" >&2; exit 1; }

home=$(mktemp -d /tmp/pellora-shot.XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/Documents" "$home/run"
chmod 700 "$home/run"

if ((${#sets[@]})); then
  if [ -x "$boxtool" ]; then
    for kv in "${sets[@]}"; do
      "$boxtool" put "$home/Documents/data" "${kv%%=*}" "${kv#*=}"
    done
  else
    echo "note: no pellora-box in $build; starting with an empty box" >&2
  fi
fi

export SHOT_APP=$app SHOT_NAME=$name SHOT_OUT=$out SHOT_TIMEOUT=$timeout SHOT_SETTLE=$settle
export HOME=$home XDG_RUNTIME_DIR=$home/run
xvfb-run -a -s "-screen 0 480x720x24 +extension GLX" bash -c '
  set -uo pipefail
  log=$HOME/pellora.log
  : >"$log"
  PELLORA_TRACE_ROUTES=1 "$SHOT_APP" 2>"$log" &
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
