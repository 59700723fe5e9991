#!/usr/bin/env bash
# The feed through NATS, end to end, on loopback: a hub with JetStream, a
# leaf-node edge offering WebSocket (both with the shipped accounts of
# packaging/nats/, the leaf connection over TLS with certificates made here),
# the server replaying a recorded XBoard game and lantrel-relay between them.
# Followers on the hub and on the edge (one joining mid-game) and the page in
# NATS mode on the edge must each end with the whole game, no version missing,
# repeated or gone back, while hostile browsers on the hub and the edge try to
# make anything reach the others (requests whose answers they aim at the
# followers' subjects, messages of their own) and to pass their limits, the
# relay is killed and started again and the edge is stopped and started again
# mid-game. The
# relay must refuse the samples' CHANGE-ME password, and the shipped hub and
# edge samples must hold with real certificates in place.
#
# Usage: nats_relay_test.sh SERVER_BIN VIEWER_BIN SOURCE_DIR REPLAY_BIN
# (lantrel-relay is taken from beside SERVER_BIN). Skipped (77) without
# nats-server, openssl, chromium, node and npm, or when the npm packages cannot be installed.
set -u

SERVER_BIN=$1
SOURCE_DIR=$3
REPLAY_BIN=$4
RELAY_BIN=$(dirname "$SERVER_BIN")/lantrel-relay
CHROMIUM=${CHROMIUM:-/usr/bin/chromium}
RECORDED=$SOURCE_DIR/tests/fixtures/xboard/sf_fairymax.debug
PLIES=39  # sf_fairymax.pgn: 1. d4 ... 20. Nh7# 1-0
CHANNEL=final

. "$SOURCE_DIR/tests/integration/npm_packages.sh"
command -v nats-server >/dev/null || skip "needs nats-server (scripts/install-deps.sh installs it)"
command -v openssl >/dev/null || skip "needs openssl"
need_chromium_and_node
[ -x "$RELAY_BIN" ] || skip "no $RELAY_BIN"

WORK=$(mktemp -d /tmp/lantrel-nats-XXXXXX)
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    if [ "${KEEP_WORK:-0}" = 1 ]; then echo "work folder kept: $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*"
    for f in relay.log hub.log edge.log server.out; do
        echo "--- $f (end)"; tail -15 "$WORK/$f" 2>/dev/null
    done
    exit 1
}

install_npm_packages "$SOURCE_DIR" "$WORK"

HUB=$(free_port SOCK_STREAM)
LEAF=$(free_port SOCK_STREAM)
EDGE=$(free_port SOCK_STREAM)
EDGE_WS=$(free_port SOCK_STREAM)
EDGE_HTTP=$(free_port SOCK_STREAM)
UDP_PORT=$(free_port SOCK_DGRAM)
WEB_PORT=$(free_port SOCK_STREAM)

# The shipped accounts, their CHANGE-ME passwords replaced (the relay refuses
# them), and a CA of the test's own for the leaf-node connection's TLS.
RELAY_PASSWORD=relay-$RANDOM$RANDOM
EDGE_PASSWORD=edge-$RANDOM$RANDOM
for f in accounts audience feed-imports; do
    sed -e "s/CHANGE-ME-relay/$RELAY_PASSWORD/" -e "s/CHANGE-ME-edge-1/$EDGE_PASSWORD/" \
        "$SOURCE_DIR/packaging/nats/$f.conf" > "$WORK/$f.conf"
done
printf '%s\n' "$RELAY_PASSWORD" > "$WORK/relay.password"
printf 'CHANGE-ME-relay\n' > "$WORK/sample.password"
mkdir "$WORK/tls"
(
    cd "$WORK/tls" &&
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 1 -subj /CN=lantrel-test-ca &&
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 &&
    printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth,clientAuth\n' > server.ext &&
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 1 \
        -extfile server.ext -out server.crt
) > "$WORK/openssl.out" 2>&1 || { cat "$WORK/openssl.out"; fail "openssl could not make the test certificates"; }

# The shipped hub and edge samples hold with real certificates in place of theirs.
mkdir "$WORK/samples"
for f in "$SOURCE_DIR"/packaging/nats/*.conf; do
    sed -E -e "s#/etc/nats/tls/ca.crt#$WORK/tls/ca.crt#" -e "s#/etc/nats/tls/[^ ]*[.]crt#$WORK/tls/server.crt#" \
        -e "s#/etc/nats/tls/[^ ]*[.]key#$WORK/tls/server.key#" "$f" > "$WORK/samples/$(basename "$f")"
done
for f in hub-1 hub-2 hub-3 edge; do
    nats-server -t -c "$WORK/samples/$f.conf" > "$WORK/samples/$f.out" 2>&1 ||
        { cat "$WORK/samples/$f.out"; fail "packaging/nats/$f.conf does not hold"; }
done

cat > "$WORK/hub.conf" <<CONF
server_name: hub
listen: 127.0.0.1:$HUB
jetstream { store_dir: "$WORK/jetstream" }
leafnodes {
  listen: 127.0.0.1:$LEAF
  tls { cert_file: "$WORK/tls/server.crt", key_file: "$WORK/tls/server.key" }
}
accounts { include accounts.conf }
CONF
cat > "$WORK/edge.conf" <<CONF
server_name: edge
listen: 127.0.0.1:$EDGE
http: 127.0.0.1:$EDGE_HTTP
websocket { listen: "127.0.0.1:$EDGE_WS", no_tls: true, no_auth_user: browser }
leafnodes {
  remotes: [ {
    url: "nats-leaf://edge-1:$EDGE_PASSWORD@127.0.0.1:$LEAF"
    account: AUDIENCE
    tls { ca_file: "$WORK/tls/ca.crt" }
  } ]
}
accounts { AUDIENCE { include audience.conf } }
CONF

wait_port() {
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}
start_edge() {  # again while its ports are not free yet after a restart
    for _ in $(seq 20); do
        nats-server -c "$WORK/edge.conf" >> "$WORK/edge.log" 2>&1 &
        EDGE_PID=$!
        PIDS+=("$EDGE_PID")
        wait_port "$EDGE_WS" && kill -0 "$EDGE_PID" 2>/dev/null && return 0
        kill "$EDGE_PID" 2>/dev/null
        sleep 0.5
    done
    fail "the edge did not start"
}
start_relay() {
    "$RELAY_BIN" --feed "ws://127.0.0.1:$WEB_PORT/feed" --nats "nats://127.0.0.1:$HUB" \
        --channel "$CHANNEL" --user relay --password-file "$WORK/relay.password" >> "$WORK/relay.log" 2>&1 &
    RELAY_PID=$!
    PIDS+=("$RELAY_PID")
}

nats-server -c "$WORK/hub.conf" > "$WORK/hub.log" 2>&1 &
PIDS+=($!)
wait_port "$HUB" || fail "the hub did not start"
start_edge

split_recorded_log "$RECORDED" "$WORK"
# The page, and an event page whose one board follows the channel through the edge.
mkdir "$WORK/page"
cp -r "$SOURCE_DIR/web/." "$WORK/page/"
echo "{\"title\": \"NATS\", \"boards\": [{\"name\": \"$CHANNEL\",
  \"feed\": {\"nats\": \"ws://127.0.0.1:$EDGE_WS\", \"channel\": \"$CHANNEL\"}}]}" > "$WORK/page/event.json"
cat > "$WORK/server.ini" <<INI
PATH=gui.debug
PORT=$UDP_PORT
BIND=127.0.0.1
WEBPORT=$WEB_PORT
WEBBIND=127.0.0.1
WEBROOT=$WORK/page
WEBNATS=ws://127.0.0.1:$EDGE_WS
DELAY=20
DELAYAFTERMOVE=10
DELAYAFTERGAME=0
INI
"$SERVER_BIN" --headless --dir "$WORK" > "$WORK/server.out" 2>&1 &
PIDS+=($!)
wait_port "$WEB_PORT" || fail "the server's web listener did not start"
"$RELAY_BIN" --feed "ws://127.0.0.1:$WEB_PORT/feed" --nats "nats://127.0.0.1:$HUB" --channel "$CHANNEL" \
    --user relay --password-file "$WORK/sample.password" > "$WORK/relay-sample.out" 2>&1
[ $? = 2 ] && grep -q CHANGE-ME "$WORK/relay-sample.out" ||
    { cat "$WORK/relay-sample.out"; fail "the relay did not refuse the sample's CHANGE-ME password"; }
start_relay

follow() {  # follow NAME SERVERS
    timeout 150 node "$SOURCE_DIR/tests/integration/nats_follow.mjs" --npm "$NPM_DIR" \
        --servers "$2" --channel "$CHANNEL" --expect-plies "$PLIES" --timeout 140 \
        --stream-servers "nats://127.0.0.1:$HUB" --stream-user relay --stream-password-file "$WORK/relay.password" \
        > "$WORK/follow-$1.out" 2>&1
}
follow hub "nats://127.0.0.1:$HUB" &
FOLLOW_HUB=$!
CHROMIUM=$CHROMIUM timeout 150 node "$SOURCE_DIR/tests/integration/nats_browser.mjs" --npm "$NPM_DIR" \
    --url "http://127.0.0.1:$WEB_PORT/?nats=ws://127.0.0.1:$EDGE_WS&channel=$CHANNEL" \
    --event "http://127.0.0.1:$WEB_PORT/event.html" \
    --work "$WORK" --plies "$PLIES" --timeout 140 > "$WORK/browser.out" 2>&1 &
BROWSER=$!
sleep 3

"$REPLAY_BIN" "$WORK/rest.debug" "$WORK/gui.debug" &
REPLAY=$!
# Mid-game (the replay takes 13 s): a follower joining on the edge, the relay
# killed and started again, the edge stopped and started again under that
# follower and the page.
sleep 1
follow edge "nats://127.0.0.1:$EDGE" &
FOLLOW_EDGE=$!
for _ in $(seq 100); do
    grep -q live "$WORK/follow-edge.out" 2>/dev/null && break
    sleep 0.1
done
limit() { sed -n "s/^ *$1: *\([0-9]*\).*/\1/p" "$WORK/audience.conf"; }
timeout 60 node "$SOURCE_DIR/tests/integration/nats_attack.mjs" --npm "$NPM_DIR" \
    --servers "nats://127.0.0.1:$HUB,nats://127.0.0.1:$EDGE" --monitor "http://127.0.0.1:$EDGE_HTTP" --channel "$CHANNEL" \
    --max-subscriptions "$(limit max_subscriptions)" --max-payload "$(limit max_payload)" > "$WORK/attack.out" 2>&1
ATTACK=$?
{ kill -9 "$RELAY_PID"; wait "$RELAY_PID"; } 2>/dev/null
sleep 1
start_relay
sleep 1
kill "$EDGE_PID"
wait "$EDGE_PID" 2>/dev/null
sleep 1
start_edge

wait "$REPLAY" || fail "the replay failed"
status=0
for name in hub edge; do
    pid_var=FOLLOW_${name^^}
    if wait "${!pid_var}" && { [ $name = hub ] || [ "$(grep -c 'catching up' "$WORK/follow-$name.out")" -ge 2 ]; }; then
        echo "follower on the $name: $(tail -1 "$WORK/follow-$name.out")"
    else
        echo "follower on the $name failed (or did not catch up after the edge restart):"; tail -5 "$WORK/follow-$name.out"; status=1
    fi
done
if wait "$BROWSER"; then
    origin_fen=$(python3 -c "import json,sys,urllib.request
s = json.load(urllib.request.urlopen('http://127.0.0.1:$WEB_PORT/state.json'))
print(len(s['moves']), ' '.join(s['moves'][-1]['fen'].split()[:2]))")
    page_fen=$(sed -n 's/^FEN //p' "$WORK/browser.out" | cut -d' ' -f1-2)
    [ "$origin_fen" = "$PLIES $page_fen" ] ||
        { echo "the page ends at '$page_fen', the origin at '$origin_fen'"; status=1; }
else
    echo "the page in NATS mode failed:"; tail -5 "$WORK/browser.out"; status=1
fi
if [ $ATTACK = 0 ]; then
    grep "^reached" "$WORK/attack.out"; tail -1 "$WORK/attack.out"
else
    echo "the hostile browsers got somewhere:"; cat "$WORK/attack.out"; status=1
fi
[ $status = 0 ] || fail "see above"
grep -q "the stream ends at" "$WORK/relay.log" || fail "the restarted relay did not resume from the stream"
echo "PASSED"
