#!/bin/sh
# A modem line for PUDBRAWL without getty or a BBS: sets the modem up to
# answer, waits for a caller's carrier, asks the caller's name on the line
# (pudbrawl-node), and runs the door on the serial port through its serial
# port information; when the call ends it drops DTR to hang up and waits for
# the next caller. Run one per modem, as root or as a user in group dialout,
# for example from pudbrawl-modem@.service.
#
#   pudbrawl-modem.sh [-s SPEED] [-i INIT] [-1] DEVICE DOORDIR [-- PUDBRAWL-OPTIONS...]
#
#   -s SPEED  the port's speed (default 38400)
#   -i INIT   the modem's set-up string (default ATE0Q0V1S0=1&C1&D2: no echo,
#             answer on the first ring, DCD follows the carrier, dropping DTR
#             hangs up)
#   -1        one call, then end (for trying it out)
#
# The door directory's PUDBRAWL.CFG needs LINE on line 1 and LINE on line 17:
# each call gets its DOOR.SYS from pudbrawl-node and "PORT:DEVICE" as its port
# information (RTS/CTS flow control, carrier from DCD). With a null-modem
# cable and no carrier line give the door --ignore-carrier after --.
set -eu
speed=38400
init='ATE0Q0V1S0=1&C1&D2'
once=0
while getopts s:i:1 opt; do
  case $opt in
    s) speed=$OPTARG ;;
    i) init=$OPTARG ;;
    1) once=1 ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 2 ] || { echo "usage: pudbrawl-modem.sh [-s SPEED] [-i INIT] [-1] DEVICE DOORDIR [-- PUDBRAWL-OPTIONS...]" >&2; exit 2; }
dev=$1
doordir=$2
shift 2
[ "${1:-}" = "--" ] && shift
[ -c "$dev" ] || { echo "pudbrawl-modem.sh: $dev is not a serial device" >&2; exit 1; }
launcher=${PUDBRAWL_LAUNCHER:-$(command -v pudbrawl-node || echo /usr/local/bin/pudbrawl-node)}

while :; do
  # Talk to the modem with carrier ignored, so the open does not wait.
  stty -F "$dev" "$speed" clocal crtscts raw -echo hupcl ||
    echo "pudbrawl-modem.sh: $dev does not take all settings" >&2
  printf 'ATZ\r' >"$dev"
  sleep 2
  printf '%s\r' "$init" >"$dev"
  sleep 1
  # With carrier watched again, opening the port waits until a caller's
  # modem has connected (DCD up). The line echoes and edits while the caller
  # types a name; the door sets it raw for the call.
  stty -F "$dev" sane "$speed" crtscts -clocal ||
    echo "pudbrawl-modem.sh: $dev does not take all settings" >&2
  echo "pudbrawl-modem.sh: waiting for a caller on $dev" >&2
  status=0
  # Every line of the door directory (modems, socat, SSH) shares its nodes.
  "$launcher" -n "${PUDBRAWL_NODES:-8}" -P "PORT:$dev" "$doordir" -- "$@" \
    <"$dev" >"$dev" || status=$?
  echo "pudbrawl-modem.sh: call ended ($status)" >&2
  # Hang up: speed 0 drops DTR for a moment.
  stty -F "$dev" clocal 0 2>/dev/null || true
  sleep 1
  [ "$once" = 1 ] && exit "$status"
done
