#!/usr/bin/env bash
# Gateway discovery over a real broadcast domain. Network namespaces joined by a bridge stand in
# for the meeting-room LAN: the client searches with its default settings (255.255.255.255,
# port 14671) and emulated gateways answer. Nothing is sent outside the namespaces made here.
#
# usage: discovery_netns.sh PROBE GATEWAY
# Exits 77 (skipped) without root, without ip netns or without the gateway emulator.
set -uo pipefail

probe=$1
gateway=${2:-}

skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*"
  exit 1
}

[[ -n $gateway && -x $gateway ]] || skip "the krv20-gateway emulator is not built"
[[ $(id -u) -eq 0 ]] || skip "creating network namespaces needs root"
command -v ip >/dev/null || skip "ip (iproute2) is not installed"

tag=$$
bridge_ns=scjoin-br-$tag
client_ns=scjoin-cl-$tag
first_ns=scjoin-g1-$tag
second_ns=scjoin-g2-$tag
workdir=$(mktemp -d)
namespaces=()
gateway_pids=()

stop_gateway() {
  local pid=$1
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 20); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

cleanup() {
  for pid in "${gateway_pids[@]}"; do stop_gateway "$pid"; done
  for ns in "${namespaces[@]}"; do ip netns del "$ns" 2>/dev/null; done
  rm -rf "$workdir"
}
trap cleanup EXIT

add_namespace() {
  ip netns add "$1" || return 1
  namespaces+=("$1")
  ip -n "$1" link set lo up
}

# Plugs namespace $1 into the bridge as interface $2 with address $3/24.
plug() {
  ip -n "$bridge_ns" link add "br-$2" type veth peer name "$2" netns "$1" &&
    ip -n "$bridge_ns" link set "br-$2" master br0 up &&
    ip -n "$1" addr add "$3/24" dev "$2" &&
    ip -n "$1" link set "$2" up
}

add_namespace "$bridge_ns" || skip "ip netns add failed: network namespaces are not available"
for ns in "$client_ns" "$first_ns" "$second_ns"; do
  add_namespace "$ns" || fail "cannot create namespace $ns"
done
ip -n "$bridge_ns" link add br0 type bridge && ip -n "$bridge_ns" link set br0 up ||
  fail "cannot create the bridge"
plug "$client_ns" client0 192.168.1.10 || fail "cannot plug in the client"
# Not the factory address: the first gateway must advertise the address its interface really has.
plug "$first_ns" gwa0 192.168.1.40 || fail "cannot plug in the first gateway"
plug "$second_ns" gwb0 192.168.1.252 || fail "cannot plug in the second gateway"
# The limited broadcast address follows the default route.
ip -n "$client_ns" route add default dev client0 || fail "cannot add the client's default route"

# Starts the emulator in namespace $1 with the remaining arguments and waits for the line it
# prints once it listens, its first on stdout.
start_gateway() {
  local ns=$1
  shift
  local out=$workdir/$ns.out
  ip netns exec "$ns" "$gateway" --bind 0.0.0.0 --udp-port 14671 --no-session --quiet "$@" \
    >"$out" 2>"$workdir/$ns.err" &
  local pid=$!
  gateway_pids+=("$pid")
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    [[ $(wc -l <"$out") -ge 1 ]] && return 0
    sleep 0.1
  done
  cat "$out" "$workdir/$ns.err"
  fail "the emulator in $ns did not get ready"
}

probe_rows() {
  timeout 15 ip netns exec "$client_ns" "$probe" 1 >"$workdir/probe.out" 2>&1 ||
    { cat "$workdir/probe.out"; fail "the probe did not run to its end"; }
  cat "$workdir/probe.out"
}

expect_line() {
  grep -qxF "$1" "$workdir/probe.out" || fail "expected the line: $1"
}

echo "--- no gateway: the client's own broadcast comes back to it and must not be listed"
probe_rows
expect_line "rows 0"

echo "--- one gateway, advertising the address the search arrived at"
start_gateway "$first_ns" --tcp-port 14672 --name Lab-40 \
  --mac 00E04C680040 --modes 800,1024,1280 --password secret
probe_rows
expect_line "rows 1"
expect_line "row address=192.168.1.40 port=14672 name=Lab-40 mac=00E04C680040 modes=1,1,1 password=1"

echo "--- two gateways, the second given its address and ending it with a newline"
start_gateway "$second_ns" --address 192.168.1.252 --tcp-port 14673 --name Lab-252 \
  --mac 00E04C680252 --modes 1024 --address-newline
probe_rows
expect_line "rows 2"
expect_line "row address=192.168.1.40 port=14672 name=Lab-40 mac=00E04C680040 modes=1,1,1 password=1"
expect_line "row address=192.168.1.252 port=14673 name=Lab-252 mac=00E04C680252 modes=0,1,0 password=0"

echo "PASS"
