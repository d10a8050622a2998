#!/usr/bin/env bash
# corvane-demo-rp as a site operator runs it: the directory row it prints, serving its page and
# channel over plain loopback HTTP, a stop by SIGTERM, and the refusal of plain HTTP elsewhere.
# Everything in a temporary folder, on 127.0.0.1.
set -euo pipefail
demo=${1:?usage: demo_rp_cli_test.sh CORVANE_DEMO_RP}
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-demo-rp-cli.XXXXXX")
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"

row=$("$demo" directory-row --origin https://rp.norrin.example --party-id 9 --name "Shop" --issuer "Shop")
[ "$row" = '{"id":9,"name":"Shop","origin":"https://rp.norrin.example","accountIssuer":"Shop"}' ] ||
  fail "directory row '$row'"
if "$demo" directory-row --party-id 0 2>/dev/null; then fail "party id 0 accepted"; fi

# Plain HTTP is for loopback only.
if "$demo" serve --address 0.0.0.0 --port 0 2> refused.txt; then fail "served plain HTTP on 0.0.0.0"; fi
grep -q "only on a loopback address" refused.txt || fail "refusal: $(cat refused.txt)"

"$demo" serve --port 0 > access.log 2> serve.txt &
pid=$!
for _ in $(seq 1 100); do
  grep -q "listening on" serve.txt && break
  sleep 0.1
done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' serve.txt)
[ -n "$port" ] || fail "no port in: $(cat serve.txt)"
base="http://127.0.0.1:$port"

page=$(curl -sS -D headers.txt "$base/signin")
grep -q '<title>Sign in: Corvane Demo</title>' <<<"$page" || fail "sign-in page"
grep -qi "^content-security-policy: default-src 'self'" headers.txt || fail "no CSP on the page"
[ "$(curl -s -o /dev/null -w '%{http_code}' "$base/nothing")" = 404 ] || fail "unknown path"

opened=$(curl -sS -X POST -H 'Content-Type: application/json' -d '{}' "$base/api/demo/sign-ins")
channel=$(python3 -c 'import json,sys; print(json.load(sys.stdin)["channelId"])' <<<"$opened")
[[ "$channel" =~ ^[0-9a-f]{32}$ ]] || fail "channel id '$channel'"
context=$(curl -sS "$base/api/auth/scan/channel/$channel/context")
python3 -c 'import json,sys; d=json.load(sys.stdin); assert d["origin"]=="https://demo.norrin.example" and len(d["matchCode"])==2' <<<"$context" ||
  fail "context $context"
[ "$(curl -s -X POST -d '{}' "$base/api/auth/scan/channel/$channel/reject")" = '{"rejected":true}' ] ||
  fail "reject"
[ "$(curl -s -o /dev/null -w '%{http_code}' "$base/api/auth/scan/channel/$channel/context")" = 404 ] ||
  fail "a rejected channel still answers"
# The access log names paths only: the watch token of a query never lands in it.
curl -s -o /dev/null "$base/api/demo/sign-ins/$channel?watch=secret-token"
grep -q "secret-token" access.log && fail "the watch token was logged"

kill -TERM "$pid"
wait "$pid" || fail "exit status $? after SIGTERM"
pid=""
grep -q "stopped" serve.txt || fail "no stop message"
echo "demo_rp_cli_test: ok"
