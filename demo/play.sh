#!/bin/sh
# Plays PUDBRAWL in a local session on this terminal, as the sysop would test
# it: the demo door directory is copied once into demo/run/ (kept between
# runs, so players and scores survive) and the door starts there.
# Remove demo/run/ to start a fresh game.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
run="$here/run"
bin="${PUDBRAWL_BIN:-$here/../build/pudbrawl}"

if [ ! -x "$bin" ]; then
  echo "pudbrawl is not built yet ($bin): run  cmake -S . -B build && cmake --build build -j\$(nproc)" >&2
  exit 1
fi
if [ ! -d "$run" ]; then
  mkdir -p "$run"
  cp "$here/PUDBRAWL.CFG" "$here/ITEM.DAT" "$here/DEFENSE.DAT" "$here/DOOR.SYS" "$run/"
fi
cd "$run"
exec "$bin" "$run/PUDBRAWL.CFG" "$@"
