#!/usr/bin/env bash
# scripts/setup waits for a package lock another process holds, saying by which process, and
# goes on once it is free; past the limit it gives up saying so. A scratch lock file stands in for
# dpkg's, held with fcntl as apt holds it; nothing here runs apt.
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d)"
holder=""
mounted=()
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
  for m in "${mounted[@]}"; do umount "$m" 2>/dev/null; done; rm -rf "$scratch"' EXIT
lock="$scratch/lock-frontend"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Holds an fcntl lock on $lock (or the file $1) until killed; returns once the lock is taken.
hold_lock() {
  : >"$scratch/holder.out"
  python3 -c 'import fcntl, sys, time
f = open(sys.argv[1], "w"); fcntl.lockf(f, fcntl.LOCK_EX); print("held", flush=True); time.sleep(600)' "${1:-$lock}" \
    >"$scratch/holder.out" &
  holder=$!
  for _ in $(seq 100); do grep -q held "$scratch/holder.out" 2>/dev/null && return 0; sleep 0.1; done
  fail "the fake holder never took the lock"
}

# Sourcing runs nothing: only the functions and settings are read.
wait_with() {  # $1: seconds allowed; output to $scratch/said
  RQ_APT_LOCKS="$lock" RQ_APT_LOCK_WAIT="$1" bash -c 'source "$1"; wait_for_package_locks' _ "$here/scripts/setup" \
    2>"$scratch/said"
}

# 1. A free lock: no wait, nothing said.
: >"$lock"
wait_with 60 || fail "a free lock was not passed"
[ -s "$scratch/said" ] && fail "a free lock was talked about: $(cat "$scratch/said")"

# 2. Held: says at once who holds it, then goes on once the holder ends.
hold_lock
wait_with 60 &
waiter=$!
for _ in $(seq 100); do [ -s "$scratch/said" ] && break; sleep 0.1; done
grep -q "^Waiting for the package lock $lock, held by process $holder ([^ ]*python3 -c import fcntl" "$scratch/said" ||
  fail "no waiting line naming the holder: $(cat "$scratch/said")"
kill -0 "$waiter" 2>/dev/null || fail "did not wait while the lock was held"
kill "$holder"; wait "$holder" 2>/dev/null; holder=""
wait "$waiter" || fail "did not go on once the lock was free"

# 3. Held past the limit: gives up, naming the holder and the setting.
hold_lock
wait_with 0 && fail "went on while the lock was held"
grep -q "still held by process $holder (.*python3 .*RQ_APT_LOCK_WAIT" "$scratch/said" || fail "no giving-up line: $(cat "$scratch/said")"
kill "$holder"; wait "$holder" 2>/dev/null; holder=""

# 4. A lock on another file of the same inode number on another device (two fresh memory file
# systems number their first files alike) is not the package lock: no wait, nothing said. Needs
# root to mount them; skipped otherwise.
passed=4
mkdir -p "$scratch/a" "$scratch/b"
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=1m rq-lock-a "$scratch/a" 2>/dev/null; then
  mounted+=("$scratch/a")
  mount -t tmpfs -o size=1m rq-lock-b "$scratch/b" 2>/dev/null && mounted+=("$scratch/b")
fi
if [ ${#mounted[@]} -eq 2 ]; then
  : >"$scratch/a/lock-frontend"
  : >"$scratch/b/lock-frontend"
  read -r ino_a dev_a <<<"$(stat -c '%i %d' "$scratch/a/lock-frontend")"
  read -r ino_b dev_b <<<"$(stat -c '%i %d' "$scratch/b/lock-frontend")"
  if [ "$ino_a" = "$ino_b" ] && [ "$dev_a" != "$dev_b" ]; then
    hold_lock "$scratch/b/lock-frontend"
    RQ_APT_LOCKS="$scratch/a/lock-frontend" RQ_APT_LOCK_WAIT=0 \
      bash -c 'source "$1"; wait_for_package_locks' _ "$here/scripts/setup" 2>"$scratch/said" ||
      fail "a lock on another device's file of the same inode was taken for the package lock: $(cat "$scratch/said")"
    kill "$holder"; wait "$holder" 2>/dev/null; holder=""
  else
    echo "SKIP 4: the two memory file systems numbered their files apart"; passed=3
  fi
else
  echo "SKIP 4: no two memory file systems could be mounted (root needed)"; passed=3
fi

if [ $failures -eq 0 ]; then echo "$passed passed, 0 failed"; exit 0; fi
echo "$((passed - failures)) passed, $failures failed"
exit 1
