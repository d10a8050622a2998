#!/usr/bin/env bash
# Start-up of `corvane` against a bare Qt Widgets window, in turns in one run under Xvfb: time
# from process start to the first painted frame, to the first frame with the account cards
# painted (when a code can be read), and resident memory two seconds after that; besides, the
# UI thread's processor time to each frame (what the program itself spends, without waits). The
# program opens a vault of 100 accounts in a private data folder, with its key in a private Secret
# Service (gnome-keyring on a private D-Bus session). Medians with their ranges. Goals, against
# the bare window's first frame: first frame at most 1.5x, cards at most 2.0x, memory at most
# 1.8x.
# The program reports its start-up only when built with the CMake option CORVANE_STARTUP_REPORT,
# which the benchmark build (build/bench, `make bench`) turns on.
#   tools/startup_compare/compare_startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=$(cd "${1:-build/bench}" && pwd)
runs=${2:-15}
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
for tool in corvane startup_bare_window startup_seed_vault; do
  if [[ ! -x "$build/$tool" ]]; then
    echo "build the targets corvane, app, startup_bare_window and startup_seed_vault in $build first" >&2
    exit 2
  fi
done
if ! grep -q -s "^CORVANE_STARTUP_REPORT:BOOL=ON" "$build/CMakeCache.txt"; then
  echo "$build is not configured with -DCORVANE_STARTUP_REPORT=ON (the benchmark build is)" >&2
  exit 2
fi

if [[ -z "${CORVANE_COMPARE_SESSION:-}" ]]; then
  # Runs itself again inside a private D-Bus session and X server.
  export CORVANE_COMPARE_SESSION=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" "$self" "$build" "$runs"
fi

# A fresh data folder holds both the vault and the keyring the private Secret Service creates.
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export XDG_DATA_HOME=$data QT_QPA_PLATFORM=xcb CORVANE_STARTUP_REPORT=1
echo -n corvane-startup | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
"$build/startup_seed_vault" 100

# prints "<ms to first frame> <ms to content frame> <rss KiB> <UI thread CPU ms to first frame>
# <UI thread CPU ms to content frame>"
measure() {
  local start output frame content rss frame_cpu content_cpu
  start=$(date +%s%N)
  output=$(timeout 30 "$@" 2>/dev/null)
  frame=$(awk '/^first_frame_ns/ {print $2}' <<<"$output")
  content=$(awk '/^content_frame_ns/ {print $2}' <<<"$output")
  rss=$(awk '/^rss_kib/ {print $2}' <<<"$output")
  frame_cpu=$(awk '/^first_frame_cpu_ns/ {print $2}' <<<"$output")
  content_cpu=$(awk '/^content_frame_cpu_ns/ {print $2}' <<<"$output")
  echo "$(((frame - start) / 1000000)) $(((content - start) / 1000000)) $rss" \
    "$((frame_cpu / 1000000)) $((content_cpu / 1000000))"
}

# "median (min–max)" of the numbers given.
summary() {
  printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {printf "%s (%s-%s)", a[int((NR+1)/2)], a[1], a[NR]}'
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

bare_ms=() bare_kib=() bare_cpu=() app_ms=() app_cards_ms=() app_kib=() app_cpu=() app_cards_cpu=()
for ((i = 0; i < runs; i++)); do
  read -r ms _ kib cpu _ < <(measure "$build/startup_bare_window")
  bare_ms+=("$ms"); bare_kib+=("$kib"); bare_cpu+=("$cpu")
  read -r ms cards kib cpu cards_cpu < <(measure "$build/corvane")
  app_ms+=("$ms"); app_cards_ms+=("$cards"); app_kib+=("$kib")
  app_cpu+=("$cpu"); app_cards_cpu+=("$cards_cpu")
done
echo "over $runs runs in turns; median (min-max)"
echo "bare window : first frame $(summary "${bare_ms[@]}") ms, resident $(summary "${bare_kib[@]}") KiB"
echo "corvane     : first frame $(summary "${app_ms[@]}") ms, cards painted $(summary "${app_cards_ms[@]}") ms, resident $(summary "${app_kib[@]}") KiB (100 accounts)"
# The UI thread's processor time leaves out waits and preemption: steadier on a busy machine, and
# the part of the start the program itself can shorten.
echo "UI thread   : bare first frame $(summary "${bare_cpu[@]}") ms; corvane first frame $(summary "${app_cpu[@]}") ms, cards $(summary "${app_cards_cpu[@]}") ms of processor time"
bm=$(median "${bare_ms[@]}"); am=$(median "${app_ms[@]}"); cm=$(median "${app_cards_ms[@]}")
bk=$(median "${bare_kib[@]}"); ak=$(median "${app_kib[@]}")
awk -v a="$am" -v c="$cm" -v b="$bm" -v ak="$ak" -v bk="$bk" 'BEGIN {
  printf "ratio       : first frame %.2fx (goal <= 1.5x), cards %.2fx (goal <= 2.0x), memory %.2fx (goal <= 1.8x)\n", a / b, c / b, ak / bk }'
