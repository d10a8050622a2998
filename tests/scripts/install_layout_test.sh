#!/usr/bin/env bash
# `cmake --install` of a build into a temporary prefix: the program beside what it loads, the
# command in bin/ reaching it through a link, a valid desktop entry that handles corvane: links,
# and the icons it names.
#   install_layout_test.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: install_layout_test.sh BUILD_DIR}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
libdir=$(cd "$prefix" && ls -d lib*/corvane | head -n 1)
[ -n "$libdir" ] || fail "no lib*/corvane folder"
[ -x "$prefix/$libdir/corvane" ] || fail "program missing"
[ -f "$prefix/$libdir/data/app.so" ] || fail "application library missing beside the program"
[ -f "$prefix/$libdir/data/camera.so" ] || fail "camera module missing"
[ -f "$prefix/$libdir/data/network.so" ] || fail "network module missing"
[ -L "$prefix/bin/corvane" ] || fail "bin/corvane is not a link"
[ "$(readlink -f "$prefix/bin/corvane")" = "$(readlink -f "$prefix/$libdir/corvane")" ] ||
  fail "bin/corvane does not reach the program"
[ -L "$prefix/bin/corvane-cli" ] || fail "bin/corvane-cli is not a link"
for program in corvane-cli corvane-cli-text corvane-cli-image; do
  [ -x "$prefix/$libdir/$program" ] || fail "$program missing beside the program"
done
# Codes are computed with no Qt at all; the commands without images load no Qt Gui, X11 or GL.
! ldd "$prefix/$libdir/corvane-cli" | grep -q 'libQt6' || fail "corvane-cli loads Qt"
! ldd "$prefix/$libdir/corvane-cli-text" | grep -Eq 'libQt6Gui|libX11|libGL|libEGL' ||
  fail "corvane-cli-text loads Qt Gui"
# Through the link in bin/, each kind of command reaches the program that holds it.
[ "$("$prefix/bin/corvane-cli" totp --secret JBSWY3DPEHPK3PXP --at 59)" = "996554" ] ||
  fail "totp through bin/corvane-cli"
[ "$("$prefix/bin/corvane-cli" update compare 1.10.0 1.9.0)" = "1" ] ||
  fail "a text command through bin/corvane-cli"
"$prefix/bin/corvane-cli" code encode "$(printf '00%.0s' $(seq 77))" -o "$prefix/circle.png" ||
  fail "an image command through bin/corvane-cli"
[ -s "$prefix/circle.png" ] || fail "the image command wrote no circle"
[ -f "$prefix/share/polkit-1/actions/norrin.corvane.unlock.policy" ] || fail "polkit action missing"

entry="$prefix/share/applications/example.norrin.corvane.desktop"
[ -f "$entry" ] || fail "desktop entry missing"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop entry does not validate"
fi
grep -qx 'MimeType=x-scheme-handler/corvane;' "$entry" || fail "corvane: links not handled"
grep -qx 'Exec=corvane %u' "$entry" || fail "the link does not reach the program"
metainfo="$prefix/share/metainfo/example.norrin.corvane.metainfo.xml"
[ -f "$metainfo" ] || fail "AppStream description missing"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" >/dev/null || fail "AppStream description does not validate"
fi
icon=$(sed -n 's/^Icon=//p' "$entry")
for size in 128x128 256x256 512x512; do
  [ -f "$prefix/share/icons/hicolor/$size/apps/$icon.png" ] || fail "icon $size missing"
done
echo "install layout ok"
