#!/usr/bin/env bash
# Start-up cost of pellora against an empty Qt Quick window of the same size and Qt:
# median time from process start to the first frame shown, median peak RSS, and the ratios;
# for pellora also the time to its first screen (the first frame with a page on it).
#
#   bench/startup.sh [--build DIR] [--runs N] [--signed-in] [--session]
#
# --signed-in: the box says signed in (the start goes to the loading screen, not the first-run
# wrapper); --session: inside a D-Bus session with an unlocked keyring, as a desktop runs it
# (without it the credential store has no session bus to talk to).
#
# Both run in turn under one Xvfb (software OpenGL), with a throwaway home folder, after
# one unmeasured warm-up run each (font and shader caches).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build runs=5 signed_in=0 session=0
while (($#)); do
  case $1 in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --signed-in) signed_in=1; shift ;;
    --session) session=1; shift ;;
    *) echo "usage: $0 [--build DIR] [--runs N] [--signed-in] [--session]" >&2; exit 2 ;;
  esac
done
if ((session)) && [ -z "${PELLORA_BENCH_SESSION:-}" ]; then
  export PELLORA_BENCH_SESSION=1
  exec dbus-run-session -- bash -c 'echo -n bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec bash "$0" "$@"' "$0" --build "$build" --runs "$runs" $( ((signed_in)) && echo --signed-in)
fi
app=$PWD/$build/src/app/pellora
[ -x "$app" ] || { echo "no $app; build first" >&2; exit 1; }
bare_build=$PWD/$build/bench-bare-window
cmake -S bench/bare_window -B "$bare_build" -G Ninja >/dev/null
cmake --build "$bare_build" >/dev/null
bare=$bare_build/bare-window

home=$(mktemp -d /tmp/pellora-bench.XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/Documents" "$home/run"
chmod 700 "$home/run"
if ((signed_in)); then
  for kv in "isLoggedIn --bool true" "agreeTerms --bool true" "isChooseSelected --bool false"; do
    # shellcheck disable=SC2086
    "$PWD/$build/tools/boxtool/pellora-box" put "$home/Documents" $kv >/dev/null
  done
fi

export HOME=$home XDG_RUNTIME_DIR=$home/run BENCH_APP=$app BENCH_BARE=$bare BENCH_RUNS=$runs
xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" bash -c '
  set -uo pipefail
  # One run: prints "<ms to first frame> <peak RSS in KiB> <ms to first screen, or ->".
  measure() {
    local log=$HOME/run.log stats=$HOME/time.log
    : >"$log"
    local start=$(($(date +%s%N) / 1000000))
    PELLORA_TRACE_STARTUP=1 /usr/bin/time -v -o "$stats" "$1" 2>"$log" &
    local timer=$!
    local frame=
    for _ in $(seq 200); do
      frame=$(sed -n "s/^first-frame-epoch-ms: //p" "$log")
      [ -n "$frame" ] && break
      sleep 0.05
    done
    local screen=
    for _ in $(seq 200); do
      [ "$1" = "$BENCH_APP" ] || break
      screen=$(sed -n "s/^first-screen-epoch-ms: //p" "$log")
      [ -n "$screen" ] && break
      sleep 0.05
    done
    sleep 1  # let it settle, so the peak includes what follows the first screen
    pkill -TERM -P $timer
    wait $timer 2>/dev/null
    local rss=$(sed -n "s/.*Maximum resident set size (kbytes): //p" "$stats")
    [ -n "$frame" ] || { echo "no first frame from $1" >&2; cat "$log" >&2; exit 1; }
    echo "$((frame - start)) $rss ${screen:+$((screen - start))}"
  }
  median() { sort -n | awk "{ v[NR] = \$1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }"; }

  measure "$BENCH_APP" >/dev/null
  measure "$BENCH_BARE" >/dev/null
  : >"$HOME/app.txt"; : >"$HOME/bare.txt"
  for i in $(seq "$BENCH_RUNS"); do
    measure "$BENCH_APP" >>"$HOME/app.txt"
    measure "$BENCH_BARE" >>"$HOME/bare.txt"
  done
  app_ms=$(cut -d" " -f1 "$HOME/app.txt" | median); app_kb=$(cut -d" " -f2 "$HOME/app.txt" | median)
  app_screen=$(cut -d" " -f3 "$HOME/app.txt" | median)
  bare_ms=$(cut -d" " -f1 "$HOME/bare.txt" | median); bare_kb=$(cut -d" " -f2 "$HOME/bare.txt" | median)
  echo "runs: $BENCH_RUNS each (ms to first frame, peak RSS KiB, ms to first screen)"
  echo "pellora:     $(tr "\n" ";" <"$HOME/app.txt")"
  echo "bare window: $(tr "\n" ";" <"$HOME/bare.txt")"
  printf "%-12s %10s %12s\n" "" "first frame" "peak RSS"
  printf "%-12s %8s ms %8s KiB\n" pellora "$app_ms" "$app_kb"
  printf "%-12s %8s ms %8s KiB\n" "bare window" "$bare_ms" "$bare_kb"
  printf "%-12s %8s ms\n" "first screen" "$app_screen"
  awk -v a="$app_ms" -v b="$bare_ms" -v c="$app_kb" -v d="$bare_kb" -v e="$app_screen" \
    "BEGIN { printf \"ratios: first frame %.2f (goal 1.30), memory %.2f (goal 1.40), first screen %.2f\\n\", a / b, c / d, e / b }"
'
