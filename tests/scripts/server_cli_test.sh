#!/usr/bin/env bash
# corvane-server as an operator runs it: keygen, release add, serve with a configuration file,
# a stop by SIGTERM, and refusals of bad settings. Everything in a temporary folder, on 127.0.0.1.
set -euo pipefail
server=${1:?usage: server_cli_test.sh CORVANE_SERVER}
setup="$(cd "$(dirname "$0")/../.." && pwd)/server/deploy/local-setup"
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-server-cli.XXXXXX")
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"

# keygen: 64 hex digits out, the private key owner-only, never overwritten.
public=$("$server" keygen dir.key)
[[ "$public" =~ ^[0-9a-f]{64}$ ]] || fail "keygen printed '$public'"
[ "$(stat -c %a dir.key)" = 600 ] || fail "private key mode $(stat -c %a dir.key)"
[ "$(cat dir.key.pub)" = "$public" ] || fail "public key file differs"
if "$server" keygen dir.key 2>/dev/null; then fail "keygen overwrote a key"; fi

# release add: the package copied, its member written with size and SHA-256, others kept.
printf 'package bytes' > corvane-v2.0.0-amd64.deb
printf 'First\nSecond\n' > changes.txt
mkdir downloads
echo '{"corvaneWindows":{"version":"1.0.0"}}' > downloads/version.json
"$server" release add corvane-v2.0.0-amd64.deb --version 2.0.0 --build 20 --label "Two" \
  --changelog-file changes.txt --downloads downloads > /dev/null
cmp corvane-v2.0.0-amd64.deb downloads/corvane-v2.0.0-amd64.deb || fail "package not copied"
python3 - "$work/downloads/version.json" "$(sha256sum corvane-v2.0.0-amd64.deb | cut -d' ' -f1)" <<'PY'
import json, sys
manifest = json.load(open(sys.argv[1]))
member = manifest["corvaneLinux"]
assert manifest["corvaneWindows"] == {"version": "1.0.0"}, manifest
assert member["sha256"] == sys.argv[2], member
assert member["sizeBytes"] == 13 and member["buildNumber"] == 20, member
assert member["file"] == "corvane-v2.0.0-amd64.deb" and member["label"] == "Two", member
assert member["changelog"] == ["First", "Second"], member
PY
if "$server" release add corvane-v2.0.0-amd64.deb --version 2.1.0 --build 21 --label X \
    --downloads downloads 2>/dev/null; then
  fail "a package whose name lacks its version was published"
fi

# serve from a configuration file; plain HTTP only on loopback.
cat > server.conf <<CONF
# test configuration
address = 127.0.0.1
port = 0
database = sqlite:$work/data.db
downloads = $work/downloads
CONF
if "$server" serve --config server.conf --address 0.0.0.0 2>err.txt; then fail "plain HTTP on 0.0.0.0"; fi
grep -q "loopback" err.txt || fail "no reason given: $(cat err.txt)"
if "$server" serve --config server.conf --colour blue 2>err.txt; then fail "unknown setting taken"; fi
grep -q "Unknown setting: colour" err.txt || fail "$(cat err.txt)"

"$server" serve --config server.conf > access.log 2> server.log &
pid=$!
for _ in $(seq 100); do grep -q "listening on" server.log && break; sleep 0.1; done
port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' server.log)
[ -n "$port" ] || fail "no port: $(cat server.log)"
[ -f data.db ] || fail "the database was not created"
python3 - "$port" <<'PY'
import json, sys, urllib.request
base = "http://127.0.0.1:%s" % sys.argv[1]
with urllib.request.urlopen(base + "/health") as answer:
    assert json.load(answer) == {"status": "ok"}
    assert answer.headers["Cache-Control"] == "no-store"
with urllib.request.urlopen(base + "/downloads/version.json") as answer:
    assert "corvaneLinux" in json.load(answer)
PY
kill -TERM "$pid"
wait "$pid" || fail "serve did not exit cleanly"
pid=""
grep -q "stopped" server.log || fail "no stop message"
grep -q '"path":"/health","status":200' access.log || fail "access log: $(cat access.log)"
# The one-machine setup, as a dry run only: it prints its steps, changes nothing, and its undo
# covers every system change the set-up makes.
up=$(STATE="$work/state" bash "$setup" up --dry-run)
down=$(STATE="$work/state" bash "$setup" down --dry-run)
[ ! -e "$work/state" ] || fail "a dry run created the state folder"
for pair in "/etc/hosts|/etc/hosts" "update-ca-certificates|update-ca-certificates --fresh" \
    "corvane-local-ca.crt|rm -f /usr/local/share/ca-certificates/corvane-local-ca.crt" \
    "useradd|userdel" "server.pid|kill" "install -d -m 0755 $work/state|rm -rf $work/state"; do
  grep -qF -- "${pair%%|*}" <<<"$up" || fail "set-up lacks ${pair%%|*}"
  grep -qF -- "${pair#*|}" <<<"$down" || fail "undo lacks ${pair#*|}"
done
grep -qF "setcap cap_net_bind_service=+ep" <<<"$up" || fail "port 443 without the capability"
grep -qF "CORVANE_DIRECTORY_VERIFICATION_KEY" <<<"$up" || fail "the program build lacks the key"
if bash "$setup" sideways 2>/dev/null; then fail "an unknown action ran"; fi

echo "server_cli_test: ok"
