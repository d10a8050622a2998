#!/usr/bin/env bash
# The real program twice (offscreen, in a runtime folder of this test's own): the second start
# hands its link to the first and exits 0 while the first keeps running; the channel's folder is
# reachable by its user only.
#   single_instance_program_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: single_instance_program_test.sh BUILD_DIR}" && pwd)
runtime=$(mktemp -d)
data=$(mktemp -d)
first=""
cleanup() {
  if [ -n "$first" ]; then kill "$first" 2>/dev/null || true; wait "$first" 2>/dev/null || true; fi
  rm -rf "$runtime" "$data"
}
trap cleanup EXIT
chmod 0700 "$runtime"
export XDG_RUNTIME_DIR=$runtime XDG_DATA_HOME=$data QT_QPA_PLATFORM=offscreen
fail() { echo "FAIL: $*" >&2; exit 1; }

"$build/corvane" &
first=$!
socket="$runtime/corvane/instance"
for _ in $(seq 1 200); do
  [ -S "$socket" ] && break
  kill -0 "$first" 2>/dev/null || fail "the first program ended early"
  sleep 0.05
done
[ -S "$socket" ] || fail "the first program opened no channel"
[ "$(stat -c %a "$runtime/corvane")" = 700 ] || fail "channel folder is not the user's own"
[ "$(stat -c %u "$runtime/corvane")" = "$(id -u)" ] || fail "channel folder has another owner"

# A second start with a link, and one without: each hands over and ends at once with status 0.
for arguments in "corvane://totp/add?payload=AAAA" ""; do
  status=0
  timeout 20 "$build/corvane" $arguments || status=$?
  [ "$status" -eq 0 ] || fail "a second start ended with status $status"
done
kill -0 "$first" 2>/dev/null || fail "the first program did not keep running"
echo "single instance ok"
