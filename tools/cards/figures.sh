#!/usr/bin/env bash
# Prints what one build's `showcast-cli wizard` does with the cards whose libraries know less of
# them than the others, each in an air world of its own (network namespaces this script makes and
# removes; needs root, ip, dnsmasq and dhcpcd):
#   - an ORiNOCO card on Windows 2000, whose library cannot tell its MAC: a High-Speed join with
#     DHCP and Exit; the releases each DHCP server logged from the card and the leases the
#     gateway's server still holds for it afterwards;
#   - a standard card on Windows XP at an office that wants WEP, whose library reports WEP off
#     whatever the card does: a High-Speed join with DHCP and Exit, with the wireless service
#     running and stopped; where the join ended and the card's WEP and network afterwards.
#
#   tools/cards/figures.sh [BUILD_DIR]     (default build/default)
set -u
build=$(realpath "${1:-build/default}")
air=$build/sim/air/showcast-air
world_tool=$build/sim/showcast-world
cli=$build/showcast/cli/showcast-cli
mac=0002A5123456
hardware=00:02:a5:12:34:56
office_key=0102030405

if [ "$(id -u)" != 0 ]; then
  echo "needs root for network namespaces" >&2
  exit 1
fi

# The office network with its DHCP server and the gateway "Room 12" on the air; with $1 = wep the
# office wants WEP under the office key.
office_and_air() {
  local privacy=""
  [ "$1" = wep ] && privacy="\"privacy\": true, \"wepKey\": \"$office_key\", "
  cat <<EOF
  "networks": [
    {"ssid": "Office", "bssid": "00A0C5000001", "channel": 6, ${privacy}"signal": 70}
  ],
  "air": {
    "networks": [
      {"bssid": "00A0C5000001", "subnet": "10.61.0.0/24",
       "dhcp": {"from": "10.61.0.100", "to": "10.61.0.150"}}
    ],
    "gateways": [{"name": "Room 12", "mac": "00022D4F2A01", "password": "secret"}]
  }
EOF
}

orinoco_world() {
  cat <<EOF
{
  "windows": {"family": "2000", "major": 5, "minor": 0, "build": 2195},
  "registryFile": "registry.store",
  "adapters": [
    {"description": "ORiNOCO PC Card (5 volt)", "serviceName": "$wireless", "classSubkey": "0001",
     "mac": "$mac",
     "card": {"kind": "orinoco",
              "settings": {"profiles": [{"handle": 256, "configName": "Office",
                                         "desiredSsid": "Office", "channel": 6, "portType": 1}],
                           "activeHandle": 256, "nextHandle": 257},
              "association": {"linkState": 5, "bssid": "00A0C5000001", "channel": 6}}}
  ],
$(office_and_air open)
}
EOF
}

# $1 running or stopped: the wireless service.
xp_wep_world() {
  local services=""
  [ "$1" = running ] && services='"services": {"WZCSVC": "running"},'
  cat <<EOF
{
  "windows": {"family": "XP", "major": 5, "minor": 1, "build": 2600},
  "registryFile": "registry.store",
  $services
  "adapters": [
    {"description": "Wireless LAN", "serviceName": "$wireless", "classSubkey": "0001", "mac": "$mac",
     "card": {"kind": "standard",
              "settings": {"ssid": "4F6666696365", "infrastructureMode": 1, "wepStatus": 0,
                           "wepKeyHex": "$office_key"},
              "association": {"linkState": 5, "bssid": "00A0C5000001", "channel": 6},
              "preferredNetworks": [{"ssid": "Office", "wepKey": "$office_key"}]}}
  ],
$(office_and_air wep)
}
EOF
}

# Runs one world: $1 a label, then the world function and its arguments, which name the PC's
# adapter $wireless. Leaves the air world's folder in $work and its prefix in $prefix until
# `finish`.
run_world() {
  local label=$1
  shift
  prefix=k$$
  wireless=wl$prefix
  work=$(mktemp -d /tmp/cards-figures-XXXXXX)
  "$@" >"$work/world.json"
  common=(--prefix "$prefix" --state-dir "$work/state")
  if ! (cd "$work" && "$world_tool" registry world.json >"$work/up.out" 2>&1) ||
    ! "$air" up "$work/world.json" "${common[@]}" >>"$work/up.out" 2>&1; then
    echo "$label: the air world did not come up:"
    sed 's/^/  /' "$work/up.out"
    return 1
  fi
  "$air" exec "${common[@]}" -- env SHOWCAST_DHCP_TIMEOUT_MS=20000 "$cli" adapter --mac "$mac" \
    --dhcp >"$work/lease.out" 2>&1
  printf '%s\n' "expect Welcome 20000" "click Next" "expect GatewaySelection 30000" \
    "click Next" "expect PresentationOptions 60000" "click Exit" |
    timeout 300 "$air" exec "${common[@]}" -- env SHOWCAST_SCREEN=virtual:demo \
      SHOWCAST_PING_TIMEOUT_MS=300 SHOWCAST_FREE_ADDRESS_TIMEOUT_MS=1500 \
      SHOWCAST_SETTINGS_TIMEOUT_MS=1500 SHOWCAST_DHCP_TIMEOUT_MS=8000 \
      SHOWCAST_RESTORE_JOURNAL="$work/journal.json" "$cli" wizard >"$work/wizard.out" 2>&1
  # The PC's DHCP client takes the card's lease at home after the program has gone.
  sleep 5
  "$air" status "${common[@]}" >"$work/status.out" 2>&1
  echo "$label:"
  printf '  last screen: %s; message: %s\n' \
    "$(sed -n 's/^screen: //p' "$work/wizard.out" | tail -1)" \
    "$(sed -n 's/^message: //p' "$work/wizard.out" | tail -1 | grep . || echo none)"
}

finish() {
  "$air" down "${common[@]}" >/dev/null 2>&1
  rm -rf "$work"
}

releases() {
  grep -c "DHCPRELEASE($2) .* $hardware" "$work/state/dnsmasq-$1-$2.log" 2>/dev/null
}

card_field() {
  python3 -c 'import json,sys
card = [a for a in json.load(open(sys.argv[1]))["adapters"] if "card" in a][0]["card"]
print(eval(sys.argv[2]))' "$work/world.json" "$1"
}

if run_world "ORiNOCO card, Windows 2000, High-Speed join with DHCP, Exit" orinoco_world; then
  printf '  releases the office server logged: %s; the gateway server: %s\n' \
    "$(releases "$prefix-air" lan0)" "$(releases "$prefix-gw0" gw0)"
  printf '  leases the gateway server holds for the PC after Exit: %s\n' \
    "$(grep -c "^lease gwlan0: .* to $hardware" "$work/status.out")"
  printf '  the PC after Exit: %s\n' "$(grep "^adapter " "$work/status.out" | sed 's/.*wireless: //')"
fi
finish

for service in running stopped; do
  if run_world "Standard card, Windows XP, WEP office, wireless service $service, High-Speed join with DHCP, Exit" \
    xp_wep_world "$service"; then
    printf '  the card after Exit: WEP %s, on %s, frames %s\n' \
      "$(card_field 'card["settings"].get("wepStatus") == 0 and "on" or "off"')" \
      "$(card_field 'card["association"]["bssid"]')" \
      "$(card_field '"pass" if card["association"].get("framesPass", True) else "do not pass"')"
    printf '  the PC after Exit: %s\n' "$(grep "^adapter " "$work/status.out" | sed 's/.*wireless: //')"
  fi
  finish
done
