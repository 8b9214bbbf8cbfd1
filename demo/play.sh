#!/bin/sh
# Plays PUDBRAWL in a local session on this terminal, as the sysop would test
# it: the demo door directory (a handful of players, a battle report waiting
# for the demo caller, two days of news, the sample display files) is copied
# once into demo/run/ and the door starts there. The game is kept between runs;
# --fresh starts over from the demo files.
#
#   demo/play.sh [--fresh] [PUDBRAWL-OPTIONS...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
run="$here/run"
bin="${PUDBRAWL_BIN:-$here/../build/pudbrawl}"

if [ "${1:-}" = "--fresh" ]; then
  shift
  rm -rf "$run"
fi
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
# The demo's DOOR.SYS is a local login and line 17 of its PUDBRAWL.CFG is NONE:
# a local session, which plays only on the terminal named as the sysop's
# console (--console), so that a caller's keys can never be the sysop's.
term=$(tty 2>/dev/null) || term=/dev/tty  # pudbrawl says so when it is no terminal
cd "$run"
exec "$bin" --console="$term" "$@" "$run/PUDBRAWL.CFG"
