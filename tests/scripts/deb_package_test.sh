#!/usr/bin/env bash
# The Debian package: its metadata and file list, valid desktop and AppStream files, and the
# program unpacked into a temporary folder (nothing is installed into the system) starting under a
# private X server and showing its window.
#   deb_package_test.sh PACKAGE.deb
set -euo pipefail
package=$(readlink -f "${1:?usage: deb_package_test.sh PACKAGE.deb}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[[ "$(basename "$package")" =~ ^corvane-v[0-9]+\.[0-9]+\.[0-9]+-[A-Za-z0-9._-]+\.deb$ ]] ||
  fail "the file name does not follow the release manifest's corvane-vVERSION- rule"
info=$(dpkg-deb --info "$package")
grep -q '^ Package: corvane$' <<<"$info" || fail "package name"
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
for needed in qt6-qpa-plugins qt6-image-formats-plugins libqt6network6 libqt6widgets6 libssl3; do
  grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed"
done
contents=$(dpkg-deb --contents "$package")
for path in ./usr/lib/corvane/corvane ./usr/lib/corvane/data/app.so ./usr/lib/corvane/data/camera.so \
    ./usr/lib/corvane/data/network.so \
    ./usr/bin/corvane ./usr/bin/corvane-cli ./usr/share/applications/example.norrin.corvane.desktop \
    ./usr/share/metainfo/example.norrin.corvane.metainfo.xml \
    ./usr/share/icons/hicolor/256x256/apps/corvane.png \
    ./usr/share/polkit-1/actions/norrin.corvane.unlock.policy; do
  grep -q " $path\( ->\|$\)" <<<"$contents" || fail "$path missing from the package"
done

dpkg-deb -x "$package" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/example.norrin.corvane.desktop"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/example.norrin.corvane.metainfo.xml"

# Started from the unpacked tree in a session of its own, the program shows its window.
mkdir -m 0700 "$work/runtime" "$work/home"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/home/data" \
  XDG_CONFIG_HOME="$work/home/config" QT_QPA_PLATFORM=xcb
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  "$1" & program=$!
  for _ in $(seq 1 100); do
    # The main window: its title, and the class the desktop entry names (StartupWMClass).
    if xwininfo -root -tree 2>/dev/null | grep -qF "\"Corvane\": (\"corvane\" \"Corvane\")"; then
      kill "$program"; wait "$program" 2>/dev/null; exit 0
    fi
    kill -0 "$program" 2>/dev/null || { echo "the program ended" >&2; exit 1; }
    sleep 0.1
  done
  kill "$program"; echo "no Corvane window appeared" >&2; exit 1' package-test \
  "$work/root/usr/lib/corvane/corvane" || fail "the unpacked program did not show its window"
echo "package ok"
