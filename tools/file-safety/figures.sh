#!/usr/bin/env bash
# Prints how the programs of one build treat hostile or careless files: what a --png path that
# is a FIFO or a device ends as, and how `showcast --restore` fares with a restore journal that
# is a FIFO, /dev/zero, 100 MB or cut short. Everything happens in a private temporary folder and
# on loopback; the device case makes its own device node there and needs root.
#
#   tools/file-safety/figures.sh [BUILD_DIR]     (default build/default)
set -u
build=$(realpath "${1:-build/default}")
gateway=$build/gateway/krv20-gateway
cli=$build/showcast/cli/showcast-cli
showcast=$build/bin/showcast
work=$(mktemp -d /tmp/file-safety-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Runs the gateway with --png PATH, presents one second of a virtual screen to it, stops it, and
# prints what PATH is afterwards.
png_into() {
  local path=$1 label=$2
  "$gateway" --bind 127.0.0.1 --udp-port 0 --tcp-port 0 --settings-port 0 --png "$path" \
    >"$work/gateway.out" 2>&1 &
  local pid=$!
  local port=""
  for _ in $(seq 50); do
    port=$(sed -n 's/.*sessions on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/gateway.out")
    [ -n "$port" ] && break
    sleep 0.1
  done
  SHOWCAST_BROADCAST=127.0.0.1 SHOWCAST_BIND_PORT=0 timeout 20 "$cli" present \
    --gateway "127.0.0.1:$port" --screen virtual:demo --seconds 1 >/dev/null 2>&1
  kill -TERM "$pid"
  wait "$pid"
  local said
  said=$(grep -E "screen saved|cannot|nobody|not a regular" "$work/gateway.out" | tail -1)
  printf '  %-34s ends as: %s (%s bytes); gateway: %s\n' "$label" "$(stat -c %F "$path")" \
    "$(stat -c %s "$path")" "${said#krv20-gateway: }"
}

echo "krv20-gateway --png onto a special file:"
if [ "$(id -u)" = 0 ] && mknod "$work/null" c 1 3 2>/dev/null; then
  png_into "$work/null" "a private /dev/null (c 1 3)"
else
  echo "  (the device case needs root)"
fi
mkfifo "$work/pipe"
cat "$work/pipe" >"$work/from-pipe" &
reader=$!
png_into "$work/pipe" "a FIFO with a reader"
# A FIFO replaced by a file never sends its reader anything, not even the end.
sleep 0.5
kill "$reader" 2>/dev/null
wait "$reader" 2>/dev/null
echo "  the FIFO's reader got $(stat -c %s "$work/from-pipe") bytes ($(head -c 4 "$work/from-pipe" | tail -c 3))"
mkfifo "$work/unread-pipe"
png_into "$work/unread-pipe" "a FIFO nobody reads"

# `showcast --restore` with SHOWCAST_RESTORE_JOURNAL=$1: exit status, wall time, peak memory and
# its first line; bounded in time (10 s) and address space (4 GiB) so that a reader that hangs or
# reads without end shows as such instead of taking the machine.
restore_from() {
  local journal=$1 label=$2
  local started ended status line
  started=$(date +%s.%N)
  (
    ulimit -v 4194304
    env -u DISPLAY -u WAYLAND_DISPLAY SHOWCAST_RESTORE_JOURNAL="$journal" \
      SHOWCAST_NAMED_OBJECT_SCOPE="file-safety-$$:" SHOWCAST_WORLD="$work/no-world.json" \
      /usr/bin/time -f '%M' -o "$work/peak" timeout 10 "$showcast" --restore \
      >"$work/restore.out" 2>&1
  )
  status=$?
  ended=$(date +%s.%N)
  line=$(grep -v '^Command\|^[0-9]*$' "$work/restore.out" | head -1 | cut -c1-150)
  printf '  %-22s exit %3s in %5.2f s, peak %7s KiB: %s\n' "$label" "$status" \
    "$(awk "BEGIN { print $ended - $started }")" "$(tail -1 "$work/peak" | grep -o '^[0-9]*$' || echo '?')" \
    "${line:-(nothing printed)}"
}

echo "showcast --restore with a journal that is:"
mkfifo "$work/journal-fifo"
restore_from "$work/journal-fifo" "a FIFO"
restore_from /dev/zero "/dev/zero"
python3 - "$work/journal-huge" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    f.write('{"format": "showcast restore journal", "version": 1, "pad": [')
    f.write("0," * (50 * 1024 * 1024 - 1) + "0]}")
PY
restore_from "$work/journal-huge" "100 MB of JSON"
printf '{"format": "showcast restore journal", "vers' >"$work/journal-cut"
restore_from "$work/journal-cut" "cut short"
