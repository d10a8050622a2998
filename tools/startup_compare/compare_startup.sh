#!/usr/bin/env bash
# Start-up of the program against a bare Qt Widgets window, side by side in one run under Xvfb:
# time from process start to the first painted frame, and resident memory two seconds later.
# Goals: at most 1.6x the bare window's time and 1.8x its memory.
#   tools/startup_compare/compare_startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build/release}
runs=${2:-5}
bare=$(find "$build" -name startup_bare_window -type f -perm -u+x | head -1)
probe=$(find "$build" -name startup_corvane_probe -type f -perm -u+x | head -1)
if [[ -z "$bare" || -z "$probe" ]]; then
  echo "build the targets startup_bare_window and startup_corvane_probe in $build first" >&2
  exit 2
fi

measure() {  # prints "<ms to first frame> <rss KiB>"
  local start output frame rss
  start=$(date +%s%N)
  output=$("$@")
  frame=$(awk '/^first_frame_ns/ {print $2}' <<<"$output")
  rss=$(awk '/^rss_kib/ {print $2}' <<<"$output")
  echo "$(( (frame - start) / 1000000 )) $rss"
}

run_all() {
  local bare_ms=() probe_ms=() bare_kib=() probe_kib=()
  for ((i = 0; i < runs; i++)); do
    read -r ms kib < <(measure "$bare"); bare_ms+=("$ms"); bare_kib+=("$kib")
    read -r ms kib < <(measure "$probe"); probe_ms+=("$ms"); probe_kib+=("$kib")
  done
  median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
  local bm pm bk pk
  bm=$(median "${bare_ms[@]}"); pm=$(median "${probe_ms[@]}")
  bk=$(median "${bare_kib[@]}"); pk=$(median "${probe_kib[@]}")
  echo "bare window : first frame ${bm} ms, resident ${bk} KiB (median of $runs)"
  echo "corvane     : first frame ${pm} ms, resident ${pk} KiB (median of $runs)"
  awk -v p="$pm" -v b="$bm" -v pk="$pk" -v bk="$bk" 'BEGIN {
    printf "ratio       : time %.2fx (goal <= 1.6x), memory %.2fx (goal <= 1.8x)\n", p / b, pk / bk }'
}

export QT_QPA_PLATFORM=xcb
if [[ -z "${DISPLAY:-}" ]]; then
  # Runs itself again inside a private X server.
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$build" "$runs"
fi
run_all
