#!/bin/sh
# Plays PUDBRAWL in a local session on this terminal, as the sysop would test
# it: the demo door directory (a handful of players, a battle report waiting
# for the demo caller, two days of news, the sample display files) is copied
# once into demo/run/ and the door starts there. The game is kept between runs;
# --fresh starts over from the demo files.
#
# --web plays it in a browser instead: the web set-up (setups/web) on
# 127.0.0.1 with its own copy of the demo door in demo/run-web/, reached
# through the launcher, which asks for a name and a password. It prints the
# address to open and runs until Ctrl-C. PUDBRAWL_WEB_PORT (default 8080)
# and PUDBRAWL_WEB_BRIDGE (default 2324) choose the ports.
#
#   demo/play.sh [--fresh] [PUDBRAWL-OPTIONS...]
#   demo/play.sh --web [--fresh]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
run="$here/run"
bin="${PUDBRAWL_BIN:-$here/../build/pudbrawl}"
web=0
fresh=0
while [ $# -gt 0 ]; do
  case $1 in
    --web) web=1 ;;
    --fresh) fresh=1 ;;
    *) break ;;
  esac
  shift
done
[ "$web" = 0 ] || run="$here/run-web"
[ "$fresh" = 0 ] || rm -rf "$run"
if [ ! -x "$bin" ]; then
  echo "pudbrawl is not built yet ($bin): run  cmake -S . -B build -DPUDBRAWL_TESTS=OFF && cmake --build build -j\$(nproc)" >&2
  exit 1
fi
if [ ! -d "$run" ]; then
  mkdir -p "$run.new"
  cp "$here/PUDBRAWL.CFG" "$here/ITEM.DAT" "$here/DEFENSE.DAT" "$here/DOOR.SYS" \
    "$here/PLAYER.DAT" "$here/BATTLE.DAT" "$here/DAILY.LOG" \
    "$here/../samples/sponsor.dat" "$here/../samples/sbull.bbs" \
    "$here/../samples/sbull.scr" "$here/../samples/cop.ans" "$run.new/"
  mv "$run.new" "$run"
fi
if [ "$web" = 1 ]; then
  # Web callers come through the launcher, which writes each node's DOOR.SYS
  # (line 1 LINE) and hands the door the connection (line 17 STDIO).
  cfg="$run/PUDBRAWL.CFG"
  awk 'NR == 1 { print "LINE\r"; next } NR == 17 { print "STDIO\r"; next } { print }' "$cfg" >"$cfg.new"
  mv "$cfg.new" "$cfg"
  bindir=$(cd "$(dirname "$bin")" && pwd)
  launcher="$bindir/pudbrawl-node"
  if [ ! -x "$launcher" ]; then
    echo "pudbrawl-node is not built yet ($launcher): run  cmake --build build -j\$(nproc)" >&2
    exit 1
  fi
  port=${PUDBRAWL_WEB_PORT:-8080}
  echo "PUDBRAWL in a browser: open  http://127.0.0.1:$port/"
  echo "Log in as DEMO CALLER (alias CHEF DEMO) or any new name; Ctrl-C here stops it."
  PATH="$bindir:$PATH" PUDBRAWL_LAUNCHER="$launcher" \
    exec "$here/../setups/web/pudbrawl-web" -l "127.0.0.1:$port" -b "${PUDBRAWL_WEB_BRIDGE:-2324}" "$run"
fi
# The demo's DOOR.SYS is a local login and line 17 of its PUDBRAWL.CFG is NONE:
# a local session, which plays only on the terminal named as the sysop's
# console (--console), so that a caller's keys can never be the sysop's.
term=$(tty 2>/dev/null) || term=/dev/tty  # pudbrawl says so when it is no terminal
cd "$run"
exec "$bin" --console="$term" "$@" "$run/PUDBRAWL.CFG"
