#!/usr/bin/env bash
# Two hosts on one machine: a GlusterFS volume on this machine's loopback
# address, mounted twice with FUSE, and callers on both mounts at once
# (two_hosts.py). First with the mount settings the README gives, where every
# sum must come out exactly and `pudbrawl --check-share` must find the mounts
# fit; then with GlusterFS's default caches, where the run reports what was
# refused and what was lost (an old version of a file read whole cannot be
# detected) and --check-share must find the mounts unfit.
#
#   sudo tests/multihost/run.sh [BUILD_DIR]
#
# Needs root, /dev/fuse and Debian's glusterfs-server and glusterfs-client.
# Exit code 0 passed, 1 failed, 77 skipped (the filesystem cannot be set up
# or mounted here). Takes a few minutes.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd) || { echo "no build directory"; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }

[ "$(id -u)" = 0 ] || skip "needs root"
[ -c /dev/fuse ] || skip "/dev/fuse is missing"
for c in glusterd gluster mount.glusterfs; do
  command -v "$c" >/dev/null || skip "$c is not installed (apt-get install glusterfs-server glusterfs-client)"
done
[ -x "$build/pudbrawl" ] || { echo "pudbrawl is not built in $build"; exit 1; }

# Bricks may not sit on the root filesystem without "force"; the volume is
# this test's alone. GlusterFS refuses 127.0.0.1 by address, so the brick is
# named by the host name, which Debian resolves to a loopback address.
host=$(hostname)
work=$(mktemp -d /var/tmp/pudbrawl-multihost.XXXXXX)
vol=pudbrawl$$
m1=$work/host1
m2=$work/host2
mkdir -p "$work/brick" "$m1" "$m2"
started_glusterd=
gl() { gluster --mode=script "$@"; }

cleanup() {
  umount "$m1" "$m2" 2>/dev/null
  gl volume stop "$vol" force >/dev/null 2>&1
  gl volume delete "$vol" >/dev/null 2>&1
  if [ -n "$started_glusterd" ]; then kill "$(cat "$work/glusterd.pid")" 2>/dev/null; sleep 1; fi
  rm -rf "$work"
}
trap cleanup EXIT

if ! gl volume list >/dev/null 2>&1; then
  glusterd -p "$work/glusterd.pid" --log-file="$work/glusterd.log" || skip "glusterd does not start"
  started_glusterd=1
  for _ in $(seq 40); do gl volume list >/dev/null 2>&1 && break; sleep 0.5; done
fi
gl volume create "$vol" "$host:$work/brick" force >/dev/null || skip "cannot create a GlusterFS volume"
gl volume start "$vol" >/dev/null || skip "cannot start the GlusterFS volume"
echo "GlusterFS: $(glusterfs --version | head -1), volume $vol on $host ($(getent hosts "$host" | awk '{print $1}'))"

# The client caches and performance translators that serve old views of a
# file another client renamed in.
cache_options="performance.quick-read performance.io-cache performance.read-ahead performance.write-behind
  performance.stat-prefetch performance.open-behind performance.readdir-ahead performance.nl-cache
  performance.parallel-readdir"
exact_mount="attribute-timeout=0,entry-timeout=0,negative-timeout=0"

mount_twice() {
  umount "$m1" "$m2" 2>/dev/null
  mount -t glusterfs ${1:+-o "$1"} "$host:/$vol" "$m1" || skip "cannot mount the volume with FUSE here"
  mount -t glusterfs ${1:+-o "$1"} "$host:/$vol" "$m2" || skip "cannot mount the volume twice"
}

check_share() {
  rm -rf "$m1/check"
  mkdir -p "$m1/check"
  "$build/pudbrawl" --check-share "$m1/check" >"$work/check1.txt" 2>&1 &
  local first=$!
  "$build/pudbrawl" --check-share "$m2/check" >"$work/check2.txt" 2>&1
  local second=$?
  wait "$first"
  local code=$?
  sed 's/^/  mount 1: /' "$work/check1.txt"
  sed 's/^/  mount 2: /' "$work/check2.txt"
  [ "$code" = 0 ] && [ "$second" = 0 ]
}

export PUDBRAWL_BIN_DIR="$build" PUDBRAWL_FIXTURES="$here/../fixtures"
status=0

echo "== the README's settings: caches off, attribute and entry timeouts 0"
for o in $cache_options; do gl volume set "$vol" "$o" off >/dev/null || status=1; done
mount_twice "$exact_mount"
check_share || { echo "check-share: NOT fit"; status=1; }
/usr/bin/python3 "$here/two_hosts.py" "$m1" "$m2" --exact || status=1

echo "== GlusterFS's defaults"
gl volume reset "$vol" all >/dev/null
mount_twice ""
/usr/bin/python3 "$here/two_hosts.py" "$m1" "$m2" || status=1
if check_share; then
  echo "check-share: the defaults were found fit, but they are not"
  status=1
else
  echo "check-share: not fit on the defaults, as it should"
fi

exit "$status"
