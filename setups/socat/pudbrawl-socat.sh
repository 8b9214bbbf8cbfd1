#!/bin/sh
# Serves the door on a TCP port with socat: every connection gets its own
# process, node number and DOOR.SYS through pudbrawl-node, so several callers
# play at once. For telnet callers give the door's telnet option:
#
#   pudbrawl-socat.sh -p 2323 /srv/bbs/pudbrawl -- --telnet
#
# Options: -p PORT (default 2323), -b ADDRESS to listen on (default 0.0.0.0),
# -n NODES that may play at once (default 4), -m connections open at once
# (default 16, those still typing their name included; socat accepts no more
# until one ends), -a connections open at once from one address (default 2;
# 0 for no limit; connections from the machine itself, through a proxy such
# as the web set-up's websockify, are never limited per address),
# -l LOGFILE for the messages of socat, the launcher and the door (default:
# the system log, tag "pudbrawl", or this script's standard error where
# there is no system log); after -- the options for pudbrawl. The
# door directory needs LINE on line 1 and STDIO on line 17 of its
# PUDBRAWL.CFG.
# socat's own address syntax splits on blanks, commas and colons, so the door
# directory and the launcher's path must not hold any of them.
set -eu
prog=pudbrawl-socat.sh
port=2323
addr=0.0.0.0
nodes=4
most=16
per=2
log=
usage() {
  echo "usage: $prog [-p PORT] [-b ADDRESS] [-n NODES] [-m CONNECTIONS] [-a PER-ADDRESS] [-l LOGFILE] DOORDIR [-- PUDBRAWL-OPTIONS...]" >&2
  exit 1
}
while getopts p:b:n:m:a:l: opt; do
  case $opt in
    p) port=$OPTARG ;;
    b) addr=$OPTARG ;;
    n) nodes=$OPTARG ;;
    m) most=$OPTARG ;;
    a) per=$OPTARG ;;
    l) log=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "$prog: which door directory?" >&2; usage; }
for number in "$port" "$nodes" "$most" "$per"; do
  case $number in '' | *[!0-9]*) echo "$prog: '$number' is not a number" >&2; usage ;; esac
done
doordir=$(cd "$1" && pwd)
shift
[ "${1:-}" = "--" ] && shift

here=$(cd "$(dirname "$0")" && pwd)
launcher=${PUDBRAWL_LAUNCHER:-$(command -v pudbrawl-node || true)}
[ -n "$launcher" ] || { echo "$prog: pudbrawl-node is not on PATH" >&2; exit 1; }
for word in "$doordir" "$launcher" "$here" "$@"; do
  case $word in
    *[' ,:!"'\''\\']*) echo "$prog: '$word' holds a character socat would split on" >&2; exit 1 ;;
  esac
done
# Each address's connections hold locks here (see pudbrawl-peer).
peers=$doordir/nodes/peers
mkdir -p "$peers" || { echo "$prog: cannot make $peers" >&2; exit 1; }
if [ -n "$log" ]; then
  : >>"$log" || { echo "$prog: cannot write $log" >&2; exit 1; }
fi

# socat's EXEC leaves the command's standard error on socat's own (without
# the "stderr" option, which would send it to the caller); that goes to the
# log. max-children is the limit on connections open at once. -T 600 ends
# a connection that is silent for ten minutes (the door itself ends a call
# after five idle minutes). -s keeps socat passing on what the launcher or
# the door wrote last ("All nodes are in use", "Returning to") when they end
# with exit code 1: without it socat takes that exit code as its own error
# and may drop the connection first.
command="$here/pudbrawl-peer $per $peers $launcher -n $nodes $doordir"
[ $# -eq 0 ] || command="$command -- $*"
listen=TCP-LISTEN:$port,bind=$addr,reuseaddr,fork,max-children=$most
if [ -n "$log" ]; then
  exec socat -s -T 600 "$listen" EXEC:"$command" 2>>"$log"
fi
if [ ! -S /dev/log ]; then
  # No system log here (a container): the messages stay on this script's
  # standard error, which is the sysop's and never the caller's.
  echo "$prog: serving $doordir on $addr:$port; no system log, messages stay here" >&2
  exec socat -s -T 600 "$listen" EXEC:"$command"
fi
echo "$prog: serving $doordir on $addr:$port; messages go to the system log (tag pudbrawl)" >&2
socat -s -T 600 "$listen" EXEC:"$command" 2>&1 | logger -t pudbrawl
