#!/usr/bin/env bash
# Starts the real program under Xvfb with temporary XDG folders and checks
# the start-up: data folder, library file, the window "Vellumtide" at its
# configured size showing the page from app://localhost/, the fatal end
# when the data folder cannot be created, a second start while one runs, and
# a library that cannot be written.
set -uo pipefail
bin=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Never touch the session of whoever runs the test.
export XDG_RUNTIME_DIR="$tmp/runtime" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# 1. A data folder that cannot be created: a file stands where a folder must go.
mkdir -p "$tmp/bad/home"
touch "$tmp/bad/data"
out=$(HOME="$tmp/bad/home" XDG_DATA_HOME="$tmp/bad/data" timeout 60 xvfb-run -a "$bin" 2>&1)
status=$?
[ $status -ne 0 ] || fail "start-up with an impossible data folder exited 0"
grep -q "^Failed to setup app: Not a directory$" <<<"$out" || fail "unexpected message: $out"

# 2. A library file that is not a database ends start-up with the database's error.
mkdir -p "$tmp/foreign/home" "$tmp/foreign/data/com.mirefenworks.vellumtide"
head -c 8192 /dev/urandom > "$tmp/foreign/data/com.mirefenworks.vellumtide/library.db"
out=$(HOME="$tmp/foreign/home" XDG_DATA_HOME="$tmp/foreign/data" timeout 60 xvfb-run -a "$bin" 2>&1)
status=$?
[ $status -ne 0 ] && [ $status -lt 128 ] || fail "foreign library.db: exit status $status"
grep -q "^Failed to setup app: file is not a database$" <<<"$out" || fail "foreign library.db: $out"

# 3. A first start.
mkdir -p "$tmp/good/home"
port=$((20000 + RANDOM % 20000))
mkdir -p "$tmp/good/runtime" && chmod 700 "$tmp/good/runtime"
export HOME="$tmp/good/home" XDG_DATA_HOME="$tmp/good/data" VT_BIN="$bin" VT_TMP="$tmp"
export XDG_RUNTIME_DIR="$tmp/good/runtime" XDG_CONFIG_HOME="$tmp/good/config" XDG_CACHE_HOME="$tmp/good/cache"
export WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$port"
timeout 90 xvfb-run -a -s "-screen 0 1920x1200x24" bash -c '
  "$VT_BIN" 2> "$VT_TMP/stderr" &
  pid=$!
  for i in $(seq 1 100); do
    geometry=$(xwininfo -root -tree 2>/dev/null | grep "\"Vellumtide\": (\"com.mirefenworks.vellumtide\"" | head -n 1)
    page=$(curl -s "http://$WEBKIT_INSPECTOR_HTTP_SERVER/" | grep -o "targeturl\">app://[^<]*" | head -n 1)
    [ -n "$geometry" ] && [ -n "$page" ] && break
    sleep 0.2
  done
  echo "$geometry" > "$VT_TMP/geometry"
  echo "$page" > "$VT_TMP/page"
  kill $pid; wait $pid 2>/dev/null
  true'

data="$tmp/good/data/com.mirefenworks.vellumtide"
[ -d "$data" ] || fail "data folder not created"
[ -f "$data/library.db" ] || fail "library.db not created"
[ -f "$data/session-loads.json" ] || fail "session-loads.json not created"
version=$(/usr/bin/python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("PRAGMA user_version").fetchone()[0])' "$data/library.db" 2>&1)
[ "$version" = "1" ] || fail "user_version is $version"
# The inner size is 1440 x 900; the client-side frame may add a few pixels.
read -r w h < <(grep -o "[0-9]*x[0-9]*+" "$tmp/geometry" | head -n 1 | tr 'x+' '  ')
if [ -z "${w:-}" ]; then
  fail "no window titled Vellumtide"
elif [ "$w" -lt 1440 ] || [ "$w" -gt 1460 ] || [ "$h" -lt 900 ] || [ "$h" -gt 920 ]; then
  fail "window is ${w}x${h}"
fi
grep -q "app://localhost/index.html" "$tmp/page" || fail "page not loaded from app://localhost/: $(cat "$tmp/page")"

# wait_for_window: waits up to 20 s for the program's window on the current
# display; sourced by the scripts that run under Xvfb.
cat > "$tmp/wait_for_window.sh" <<'EOF'
wait_for_window() {
  for i in $(seq 1 100); do
    xwininfo -root -tree 2>/dev/null | grep -q "\"Vellumtide\": (\"com.mirefenworks.vellumtide\"" && return 0
    sleep 0.2
  done
  return 1
}
EOF

# 4. A second start while the first runs: with a session bus it hands over to
# the running instance (which shows its window) and ends with status 0;
# without one it ends with status 1 and says why. The first runs on.
timeout 90 xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- bash -c '
  "$VT_BIN" 2> "$VT_TMP/stderr" &
  pid=$!
  . "$VT_TMP/wait_for_window.sh"; wait_for_window
  timeout 30 "$VT_BIN" > /dev/null 2> "$VT_TMP/second-bus"; echo $? > "$VT_TMP/second-bus-status"
  DBUS_SESSION_BUS_ADDRESS= timeout 30 "$VT_BIN" > /dev/null 2> "$VT_TMP/second-nobus"
  echo $? > "$VT_TMP/second-nobus-status"
  kill -0 $pid 2>/dev/null && echo running > "$VT_TMP/first"
  kill $pid; wait $pid 2>/dev/null
  true' 2>/dev/null  # the bus daemon talks on standard error
[ "$(cat "$tmp/second-bus-status" 2>/dev/null)" = 0 ] || fail "second start with a bus: status $(cat "$tmp/second-bus-status" 2>/dev/null)"
grep -q "^Vellumtide is already running; its window was brought to the front.$" "$tmp/second-bus" ||
  fail "second start with a bus said: $(cat "$tmp/second-bus")"
[ "$(cat "$tmp/second-nobus-status" 2>/dev/null)" = 1 ] || fail "second start without a bus: status $(cat "$tmp/second-nobus-status" 2>/dev/null)"
grep -q "^Vellumtide is already running.$" "$tmp/second-nobus" ||
  fail "second start without a bus said: $(cat "$tmp/second-nobus")"
[ "$(cat "$tmp/first" 2>/dev/null)" = running ] || fail "the first instance ended"

# 5. A library that cannot be written: the program runs and says so once.
if [ "$(id -u)" = 0 ]; then
  protect() { chattr "$1"i "$data/library.db"; }  # root writes any file
else
  protect() { [ "$1" = + ] && chmod 444 "$data/library.db" || chmod 644 "$data/library.db"; }
fi
trap 'protect - 2>/dev/null; rm -rf "$tmp"' EXIT
if protect +; then
  timeout 90 xvfb-run -a -s "-screen 0 1920x1200x24" bash -c '
    "$VT_BIN" 2> "$VT_TMP/stderr-readonly" &
    pid=$!
    . "$VT_TMP/wait_for_window.sh"; wait_for_window
    # Start-up went on past the warning: the window shows the page.
    for i in $(seq 1 100); do
      curl -s "http://$WEBKIT_INSPECTOR_HTTP_SERVER/" | grep -q "targeturl\">app://" && break
      sleep 0.2
    done
    kill -0 $pid 2>/dev/null && echo running > "$VT_TMP/readonly"
    kill $pid; wait $pid 2>/dev/null
    true'
  protect -
  [ "$(cat "$tmp/readonly" 2>/dev/null)" = running ] || fail "read-only library: the program ended"
  said=$(grep -c "^Vellumtide cannot save its data: library.db: attempt to write a readonly database$" "$tmp/stderr-readonly")
  [ "$said" = 1 ] || fail "read-only library: said $said times: $(cat "$tmp/stderr-readonly")"
else
  fail "cannot make library.db read-only"
fi

if [ $failures -eq 0 ]; then
  echo "startup: passed"
  exit 0
fi
echo "stderr of the program:"; cat "$tmp/stderr" 2>/dev/null
exit 1
