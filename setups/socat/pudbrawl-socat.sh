#!/bin/sh
# Serves the door on a TCP port with socat: every connection gets its own
# process, node number and DOOR.SYS through pudbrawl-node, so several callers
# play at once. For telnet callers give the door's telnet option:
#
#   pudbrawl-socat.sh -p 2323 /srv/bbs/pudbrawl -- --telnet
#
# Options: -p PORT (default 2323), -b ADDRESS to listen on (default 0.0.0.0),
# -n NODES (default 4); after -- the options for pudbrawl. The door directory
# needs LINE on line 1 and STDIO on line 17 of its PUDBRAWL.CFG.
# socat's own address syntax splits on blanks, commas and colons, so the door
# directory and the launcher's path must not hold any of them.
set -eu
port=2323
addr=0.0.0.0
nodes=4
while getopts p:b:n: opt; do
  case $opt in
    p) port=$OPTARG ;;
    b) addr=$OPTARG ;;
    n) nodes=$OPTARG ;;
    *) echo "usage: pudbrawl-socat.sh [-p PORT] [-b ADDRESS] [-n NODES] DOORDIR [-- PUDBRAWL-OPTIONS...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "pudbrawl-socat.sh: which door directory?" >&2; exit 2; }
doordir=$(cd "$1" && pwd)
shift
[ "${1:-}" = "--" ] && shift

launcher=${PUDBRAWL_LAUNCHER:-$(command -v pudbrawl-node || true)}
[ -n "$launcher" ] || { echo "pudbrawl-socat.sh: pudbrawl-node is not on PATH" >&2; exit 1; }
for word in "$doordir" "$launcher" "$@"; do
  case $word in
    *[' ,:!"'\''\\']*) echo "pudbrawl-socat.sh: '$word' holds a character socat would split on" >&2; exit 1 ;;
  esac
done

# stderr: the launcher's and the door's complaints go to socat's log, never
# to the caller. -T 600 ends a connection that is silent for ten minutes
# (the door itself ends a call after five idle minutes). -s keeps socat
# passing on what the launcher or the door wrote last ("All nodes are in
# use", "Returning to") when they end with exit code 1: without it socat
# takes that exit code as its own error and may drop the connection first.
command="$launcher -n $nodes $doordir"
[ $# -eq 0 ] || command="$command -- $*"
exec socat -s -T 600 TCP-LISTEN:"$port",bind="$addr",reuseaddr,fork EXEC:"$command",stderr
