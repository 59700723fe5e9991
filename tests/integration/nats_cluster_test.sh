#!/usr/bin/env bash
# The feed through a NATS cluster that loses nodes mid-game, on loopback: three
# hubs in a JetStream cluster holding the relay's stream and bucket at three
# replicas (lantrel-relay --replicas 3), a leaf-node edge connected to all
# three (the shipped accounts of packaging/nats/), and a few hundred followers
# on the edge (lantrel-nats-followers, each on a connection of its own). The
# recorded game is appended a third at a time: after the first third the hub
# that leads the stream is killed, after the second the edge is killed and
# started again. Every follower must end with every ply once and the result,
# after catching up through the edge's restart.
#
# Usage: nats_cluster_test.sh SERVER_BIN VIEWER_BIN SOURCE_DIR REPLAY_BIN
# (lantrel-relay and lantrel-nats-followers are taken from beside SERVER_BIN).
# Skipped (77) without nats-server, python3 or lantrel-nats-followers.
set -u

SERVER_BIN=$1
SOURCE_DIR=$3
BIN_DIR=$(dirname "$SERVER_BIN")
RELAY_BIN=$BIN_DIR/lantrel-relay
FOLLOWERS_BIN=$BIN_DIR/lantrel-nats-followers
RECORDED=$SOURCE_DIR/tests/fixtures/xboard/sf_fairymax.debug
PLIES=39  # sf_fairymax.pgn: 1. d4 ... 20. Nh7# 1-0
FOLLOWERS=300
CHANNEL=final
STREAM=LANTREL_FINAL

. "$SOURCE_DIR/tests/integration/npm_packages.sh"
command -v nats-server >/dev/null || skip "needs nats-server (scripts/install-deps.sh installs it)"
command -v python3 >/dev/null || skip "needs python3"
[ -x "$RELAY_BIN" ] || skip "no $RELAY_BIN"
[ -x "$FOLLOWERS_BIN" ] || skip "no $FOLLOWERS_BIN (it needs libevent-dev)"

WORK=$(mktemp -d /tmp/lantrel-natscluster-XXXXXX)
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    if [ "${KEEP_WORK:-0}" = 1 ]; then echo "work folder kept: $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*"
    for f in relay.log hub-1.log hub-2.log hub-3.log edge.log followers.out server.out; do
        echo "--- $f (end)"; tail -15 "$WORK/$f" 2>/dev/null
    done
    exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local seconds=$1 _
    shift
    for _ in $(seq $((seconds * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The shipped accounts, their CHANGE-ME passwords replaced (the relay refuses them).
RELAY_PASSWORD=relay-$RANDOM$RANDOM
EDGE_PASSWORD=edge-$RANDOM$RANDOM
for f in accounts audience feed-imports; do
    sed -e "s/CHANGE-ME-relay/$RELAY_PASSWORD/" -e "s/CHANGE-ME-edge-1/$EDGE_PASSWORD/" \
        "$SOURCE_DIR/packaging/nats/$f.conf" > "$WORK/$f.conf"
done
printf '%s\n' "$RELAY_PASSWORD" > "$WORK/relay.password"

declare -A CLIENT HTTP ROUTE LEAF HUB_PID
for n in 1 2 3; do
    CLIENT[$n]=$(free_port SOCK_STREAM)
    HTTP[$n]=$(free_port SOCK_STREAM)
    ROUTE[$n]=$(free_port SOCK_STREAM)
    LEAF[$n]=$(free_port SOCK_STREAM)
done
EDGE=$(free_port SOCK_STREAM)
UDP_PORT=$(free_port SOCK_DGRAM)
WEB_PORT=$(free_port SOCK_STREAM)

for n in 1 2 3; do
    cat > "$WORK/hub-$n.conf" <<CONF
server_name: hub-$n
listen: 127.0.0.1:${CLIENT[$n]}
http: 127.0.0.1:${HTTP[$n]}
jetstream { store_dir: "$WORK/jetstream-$n" }
cluster {
  name: lantrel
  listen: 127.0.0.1:${ROUTE[$n]}
  routes: [ nats-route://127.0.0.1:${ROUTE[1]}, nats-route://127.0.0.1:${ROUTE[2]}, nats-route://127.0.0.1:${ROUTE[3]} ]
}
leafnodes { listen: 127.0.0.1:${LEAF[$n]} }
accounts { include accounts.conf }
CONF
done
cat > "$WORK/edge.conf" <<CONF
server_name: edge-1
listen: 127.0.0.1:$EDGE
leafnodes {
  remotes: [ {
    urls: [ "nats-leaf://edge-1:$EDGE_PASSWORD@127.0.0.1:${LEAF[1]}",
            "nats-leaf://edge-1:$EDGE_PASSWORD@127.0.0.1:${LEAF[2]}",
            "nats-leaf://edge-1:$EDGE_PASSWORD@127.0.0.1:${LEAF[3]}" ]
    account: AUDIENCE
  } ]
}
accounts { AUDIENCE { include audience.conf } }
CONF

start_edge() {  # again while its port is not free yet after a restart
    for _ in $(seq 20); do
        nats-server -c "$WORK/edge.conf" >> "$WORK/edge.log" 2>&1 &
        EDGE_PID=$!
        PIDS+=("$EDGE_PID")
        wait_for 10 port_open "$EDGE" && kill -0 "$EDGE_PID" 2>/dev/null && return 0
        kill "$EDGE_PID" 2>/dev/null
        sleep 0.5
    done
    fail "the edge did not start"
}
# The hub that leads the stream, as hub $1 sees it; nothing when it knows none.
stream_leader() {
    python3 - "${HTTP[$1]}" "$STREAM" <<'PY' 2>/dev/null
import json, sys, urllib.request
jsz = json.load(urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/jsz?accounts=true&streams=true", timeout=5))
for account in jsz.get("account_details", []):
    for stream in account.get("stream_detail", []):
        if stream.get("name") == sys.argv[2]:
            print(stream.get("cluster", {}).get("leader", ""))
PY
}
leader_is_one_of() {  # leader_is_one_of ASKED_HUB NAMES...
    LEADER=$(stream_leader "$1")
    shift
    for name in "$@"; do [ "$LEADER" = "$name" ] && return 0; done
    return 1
}

for n in 1 2 3; do
    nats-server -c "$WORK/hub-$n.conf" > "$WORK/hub-$n.log" 2>&1 &
    HUB_PID[$n]=$!
    PIDS+=("${HUB_PID[$n]}")
done
for n in 1 2 3; do wait_for 20 port_open "${CLIENT[$n]}" || fail "hub-$n did not start"; done
start_edge

# The recorded game cut after each move line: prelude, the plies, tail.
mkdir "$WORK/plies"
python3 - "$RECORDED" "$WORK/plies" <<'PY'
import sys
piece, n = [], 0
def write(name):
    open(f"{sys.argv[2]}/{name}", "w", encoding="latin-1").write("".join(piece))
for line in open(sys.argv[1], encoding="latin-1"):
    piece.append(line)
    if " <first : move " in line or " <second: move " in line:
        if n == 0:
            last = piece.pop()
            write("prelude")
            piece = [last]
        n += 1
        write(f"{n:04d}")
        piece = []
write("tail")
PY
[ -f "$WORK/plies/$(printf %04d $PLIES)" ] || fail "the recorded game is not cut in $PLIES plies"
: > "$WORK/gui.debug"
append_plies() {  # append_plies FIRST LAST
    for ((p = $1; p <= $2; p++)); do
        cat "$WORK/plies/$(printf %04d "$p")" >> "$WORK/gui.debug"
        sleep 0.05
    done
}

cat > "$WORK/server.ini" <<INI
PATH=gui.debug
PORT=$UDP_PORT
BIND=127.0.0.1
WEBPORT=$WEB_PORT
WEBBIND=127.0.0.1
DELAY=20
DELAYAFTERMOVE=10
DELAYAFTERGAME=0
INI
"$SERVER_BIN" --headless --dir "$WORK" > "$WORK/server.out" 2>&1 &
PIDS+=($!)
wait_for 20 port_open "$WEB_PORT" || fail "the server's web listener did not start"
"$RELAY_BIN" --feed "ws://127.0.0.1:$WEB_PORT/feed" \
    --nats "nats://127.0.0.1:${CLIENT[1]},nats://127.0.0.1:${CLIENT[2]},nats://127.0.0.1:${CLIENT[3]}" \
    --channel "$CHANNEL" --replicas 3 --user relay --password-file "$WORK/relay.password" \
    > "$WORK/relay.log" 2>&1 &
PIDS+=($!)
wait_for 90 leader_is_one_of 1 hub-1 hub-2 hub-3 || fail "the stream got no leader"

timeout 400 "$FOLLOWERS_BIN" --servers "nats://127.0.0.1:$EDGE" --channel "$CHANNEL" \
    --count "$FOLLOWERS" --plies "$PLIES" --timeout 360 > "$WORK/followers.out" 2>&1 &
FOLLOWERS_PID=$!
PIDS+=("$FOLLOWERS_PID")
following() { grep -q "^following" "$WORK/followers.out" || ! kill -0 "$FOLLOWERS_PID" 2>/dev/null; }
wait_for 180 following && grep -q "^following" "$WORK/followers.out" ||
    fail "the followers did not all take a snapshot"

cat "$WORK/plies/prelude" >> "$WORK/gui.debug"
append_plies 1 13
stream_leader 1 > "$WORK/leader"
KILLED=$(cat "$WORK/leader")
[ -n "$KILLED" ] || fail "no leader of the stream to kill"
n=${KILLED#hub-}
kill -9 "${HUB_PID[$n]}"
wait "${HUB_PID[$n]}" 2>/dev/null
others=()
for m in 1 2 3; do [ "$m" = "$n" ] || others+=("hub-$m"); done
append_plies 14 26
wait_for 60 leader_is_one_of "${others[0]#hub-}" "${others[@]}" ||
    fail "no hub took over the stream after $KILLED was killed"
echo "killed the leader $KILLED after ply 13; $LEADER leads the stream"

kill -9 "$EDGE_PID"
wait "$EDGE_PID" 2>/dev/null
start_edge
append_plies 27 "$PLIES"
cat "$WORK/plies/tail" >> "$WORK/gui.debug"
echo "killed the edge after ply 26 and started it again"

wait "$FOLLOWERS_PID"
status=$?
tail -n 12 "$WORK/followers.out"
[ $status = 0 ] && grep -q "^complete $FOLLOWERS of $FOLLOWERS," "$WORK/followers.out" ||
    fail "not every follower ended with every ply once and the result"
reconnected=$(sed -n 's/.* \([0-9]*\) reconnected,.*/\1/p' "$WORK/followers.out")
[ "${reconnected:-0}" -ge "$FOLLOWERS" ] ||
    fail "only ${reconnected:-0} of $FOLLOWERS followers reconnected after the edge's restart"
echo "PASSED"
