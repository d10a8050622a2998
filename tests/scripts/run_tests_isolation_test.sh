#!/usr/bin/env bash
# The test runner must leave the user's home as it was, prompt on no display and reach no desktop
# bus, even inside a desktop session that has a login keyring of its own. It runs
# scripts/run-tests on a one-test build folder whose test writes into every folder it is given,
# from inside a pretend desktop session, and compares that session's home before and after.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-runner-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

desktop_home="$work/desktop-home"
mkdir -p "$desktop_home/.local/share/keyrings" "$desktop_home/.config"
head -c 512 /dev/urandom >"$desktop_home/.local/share/keyrings/login.keyring"
echo "[General]" >"$desktop_home/.config/QtProject.conf"
snapshot() { (cd "$desktop_home" && find . -printf '%p %s %m\n' | sort && find . -type f -exec sha256sum {} + | sort); }
before=$(snapshot)

build="$work/build"
mkdir -p "$build"
probe="$work/probe.sh"
cat >"$probe" <<PROBE
#!/usr/bin/env bash
set -eu
fail() { echo "probe: \$*" >&2; exit 1; }
[ "\$HOME" != "$desktop_home" ] || fail "HOME is the user's home"
case "\$XDG_DATA_HOME\$XDG_CONFIG_HOME\$XDG_CACHE_HOME\$XDG_RUNTIME_DIR" in
  *"$desktop_home"*) fail "an XDG folder lies in the user's home" ;;
esac
[ -z "\${DISPLAY:-}" ] || fail "a display is reachable: \$DISPLAY"
[ -z "\${WAYLAND_DISPLAY:-}" ] || fail "a Wayland display is reachable"
[ "\${DBUS_SESSION_BUS_ADDRESS:-}" != "unix:path=$work/desktop-bus" ] || fail "the desktop's bus is reachable"
for folder in "\$HOME" "\$XDG_DATA_HOME" "\$XDG_CONFIG_HOME" "\$XDG_CACHE_HOME" "\$XDG_RUNTIME_DIR"; do
  touch "\$folder/written-by-a-test"
done
echo "\$HOME" >"$work/probe-home"
PROBE
chmod +x "$probe"
cat >"$build/CTestTestfile.cmake" <<CTEST
add_test(isolation_probe "$probe")
CTEST

HOME="$desktop_home" XDG_DATA_HOME= XDG_CONFIG_HOME= DISPLAY=:77 WAYLAND_DISPLAY=wayland-77 \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$work/desktop-bus" \
  bash "$root/scripts/run-tests" "$build" >"$work/runner.log" 2>&1 || {
  cat "$work/runner.log" >&2
  echo "FAIL: the runner failed" >&2
  exit 1
}
grep -q "100% tests passed" "$work/runner.log" || { cat "$work/runner.log" >&2; echo "FAIL: the probe did not run" >&2; exit 1; }

after=$(snapshot)
if [ "$before" != "$after" ]; then
  diff <(echo "$before") <(echo "$after") >&2 || true
  echo "FAIL: the user's home changed" >&2
  exit 1
fi
session_home=$(cat "$work/probe-home")
if [ -e "$session_home" ]; then
  echo "FAIL: the private session's folder was left behind: $session_home" >&2
  exit 1
fi
echo "run-tests isolation: home unchanged, no display, private bus, session folder removed"
