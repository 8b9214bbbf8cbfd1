#!/bin/sh
# A modem line for PUDBRAWL without getty or a BBS: sets the modem up to
# answer, waits for a caller's carrier, asks the caller's name on the line
# (pudbrawl-node), and runs the door on the serial port through its serial
# port information; when the call ends it drops DTR to hang up and waits for
# the next caller. Run one per modem, as root or as a user in group dialout,
# for example from pudbrawl-modem@.service.
#
#   pudbrawl-modem.sh [-s SPEED] [-i INIT] [-P PORTINFO] [-1] DEVICE DOORDIR [-- PUDBRAWL-OPTIONS...]
#
#   -s SPEED  the port's speed (default 38400)
#   -i INIT   the modem's set-up string (default ATE0Q0V1S0=1&C1&D2: no echo,
#             answer on the first ring, DCD follows the carrier, dropping DTR
#             hangs up)
#   -P PORTINFO  the door's port information (default COM1..COM4 for
#             /dev/ttyS0..3, else PORT:DEVICE): the door drives the port itself,
#             with RTS/CTS flow control and the carrier from DCD. STDIO runs the
#             door on the port as this script opened it (a lost carrier then
#             reaches the door as a hang-up of the line). Port information
#             holds 24 characters, so PORT:DEVICE wants a device path of at
#             most 19 (/dev/ttyUSB0; a long /dev/serial/by-id/ name through a
#             short symbolic link).
#   -1        one call, then end (for trying it out)
#
# The door directory's PUDBRAWL.CFG needs LINE on line 1 and LINE on line 17:
# each call gets its DOOR.SYS from pudbrawl-node and the port information
# from here. With a null-modem cable and no carrier line give the door
# --ignore-carrier after --.
set -eu
speed=38400
init='ATE0Q0V1S0=1&C1&D2'
once=0
portinfo=
while getopts s:i:P:1 opt; do
  case $opt in
    P) portinfo=$OPTARG ;;
    s) speed=$OPTARG ;;
    i) init=$OPTARG ;;
    1) once=1 ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 2 ] || { echo "usage: pudbrawl-modem.sh [-s SPEED] [-i INIT] [-P PORTINFO] [-1] DEVICE DOORDIR [-- PUDBRAWL-OPTIONS...]" >&2; exit 2; }
dev=$1
doordir=$2
shift 2
[ "${1:-}" = "--" ] && shift
[ -c "$dev" ] || { echo "pudbrawl-modem.sh: $dev is not a serial device" >&2; exit 1; }
if [ -z "$portinfo" ]; then
  case $dev in
    /dev/ttyS[0-3]) portinfo=COM$((${dev#/dev/ttyS} + 1)) ;;
    *) portinfo=PORT:$dev ;;
  esac
fi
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
  # modem has connected (DCD up). pudbrawl-node reads the name a byte at a
  # time and echoes it itself.
  stty -F "$dev" sane "$speed" crtscts -clocal -echo -icanon min 1 time 0 ||
    echo "pudbrawl-modem.sh: $dev does not take all settings" >&2
  echo "pudbrawl-modem.sh: waiting for a caller on $dev" >&2
  status=0
  # Every line of the door directory (modems, socat, SSH) shares its nodes.
  "$launcher" -n "${PUDBRAWL_NODES:-8}" -P "$portinfo" "$doordir" -- "$@" \
    <"$dev" >"$dev" || status=$?
  echo "pudbrawl-modem.sh: call ended ($status)" >&2
  # Hang up: speed 0 drops DTR for a moment.
  stty -F "$dev" clocal 0 2>/dev/null || true
  sleep 1
  [ "$once" = 1 ] && exit "$status"
done
