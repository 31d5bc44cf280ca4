#!/usr/bin/env bash
# Takes the screenshots of the gateway list and the password field from a real run: the desktop
# program on an Xvfb display, on a simulated Windows XP PC whose radio hears two gateways, driven
# through the X server with tools/xdrive and grabbed from it. Everything stays on loopback.
#
#   docs/screens/take-screens.sh [OUTPUT_FOLDER]      (default: docs/screens)
#
# Needs Xvfb and the build in build/default (or $SHOWCAST_BUILD_DIR) with the targets showcast,
# busynote, the card libraries, showcast-world and xdrive.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${SHOWCAST_BUILD_DIR:-$root/build/default}
out=$(realpath -m "${1:-$root/docs/screens}")
xdrive=$build/tools/xdrive/xdrive
title="KRV20 Client"
busy_title="Configuring ..."

for file in "$build/bin/showcast" "$build/sim/showcast-world" "$xdrive"; do
  [ -x "$file" ] || { echo "take-screens: $file is not built" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "take-screens: Xvfb is not installed" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
showcast_pid=""
cleanup() {
  [ -n "$showcast_pid" ] && kill "$showcast_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The PC: Windows XP, a standard card on its office network, and two gateways on the air.
cat >"$work/world.json" <<'WORLD'
{
  "windows": { "family": "XP", "major": 5, "minor": 1, "build": 2600 },
  "registryFile": "registry.store",
  "services": { "WZCSVC": "running" },
  "adapters": [
    {
      "description": "Intel(R) PRO/Wireless 2200BG Network Connection",
      "serviceName": "w29n51",
      "classSubkey": "0007",
      "mac": "000E35A1B2C3",
      "card": {
        "kind": "standard",
        "settings": { "ssid": "4F4646494345", "infrastructureMode": 1, "wepStatus": 1 },
        "association": { "linkState": 5, "bssid": "00146C010203", "channel": 1 }
      },
      "ip": { "dhcpEnabled": true, "address": "10.1.0.23", "mask": "255.255.0.0",
              "dhcpServer": "10.1.0.1", "leaseAddress": "10.1.0.23", "leaseMask": "255.255.0.0" }
    }
  ],
  "networks": [
    { "ssid": "OFFICE", "bssid": "00146C010203", "channel": 1, "signal": 80 },
    { "ssid": "KRV20-1A2B", "bssid": "00022D000001", "channel": 6, "signal": 90 },
    { "ssid": "KRV20-3C4D", "bssid": "00022D000002", "channel": 11, "signal": 75 }
  ]
}
WORLD
"$build/sim/showcast-world" registry "$work/world.json" >/dev/null

display=""
for n in $(seq 90 189); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "take-screens: no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done

# A discovery port of this run's own, so no gateway of another run on this machine answers.
discovery_port=$((20000 + RANDOM % 40000))
env SHOWCAST_WORLD="$work/world.json" \
  SHOWCAST_FACTORY_ADDRESS=127.0.0.1 SHOWCAST_BROADCAST=127.0.0.1 SHOWCAST_BIND_PORT=0 \
  SHOWCAST_DISCOVERY_PORT="$discovery_port" SHOWCAST_NAMED_OBJECT_SCOPE="screens-$$" \
  SHOWCAST_RESTORE_JOURNAL="$work/restore-journal.json" \
  QT_QPA_PLATFORM=xcb "$build/bin/showcast" >"$work/showcast.log" 2>&1 &
showcast_pid=$!

fail() {
  echo "take-screens: $*" >&2
  echo "--- showcast's output:" >&2
  cat "$work/showcast.log" >&2
  exit 1
}

# Places inside the window, from the control tables: the Next arrow, a spot of the gateway
# list's white box clear of its text, its drop-down button, its first row once open, the
# password field, bare background and Exit.
next_x=530 next_y=319
list_spot_x=380 list_spot_y=187
arrow_x=399 arrow_y=197
first_row_x=200 first_row_y=221
password_x=357 password_y=383
background_x=300 background_y=270
exit_x=549 exit_y=13

# The Welcome screen is up once the start has shown Next (its picture's blue at this spot).
"$xdrive" wait-pixel "$title" 510 310 2957CF 60000 || fail "the Welcome screen did not come up"
"$xdrive" gone "$busy_title" 30000 || fail "BusyNote stayed up after the start"
"$xdrive" click "$title" "$next_x" "$next_y"
# The search, then the survey; the list's box turns up white when it is filled.
"$xdrive" wait-pixel "$title" "$list_spot_x" "$list_spot_y" FFFFFF 120000 ||
  fail "the gateway list did not come up"
"$xdrive" gone "$busy_title" 30000 || fail "BusyNote stayed up after the search"
# A pointer move over the background ends the highlight that Next kept since it was clicked.
"$xdrive" move "$title" "$background_x" "$background_y"
sleep 0.3

"$xdrive" click "$title" "$arrow_x" "$arrow_y"
sleep 1
mkdir -p "$out"
"$xdrive" shot "$title" "$out/gateway-selection.png"

"$xdrive" click "$title" "$first_row_x" "$first_row_y"
sleep 0.5
"$xdrive" click "$title" "$password_x" "$password_y"
sleep 0.5
"$xdrive" type "krv20"
sleep 0.5
"$xdrive" shot "$title" "$out/password.png"
echo "take-screens: wrote $out/gateway-selection.png and $out/password.png"

# Exit puts the simulated PC's network back as it leaves; the clean-up ends the program if not.
"$xdrive" click "$title" "$exit_x" "$exit_y"
for _ in $(seq 300); do
  kill -0 "$showcast_pid" 2>/dev/null || { showcast_pid=""; break; }
  sleep 0.1
done
