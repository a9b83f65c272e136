#!/usr/bin/env bash
# The ts scheme in the real program under Xvfb: a library of one fixture
# font (made with vt-bench scan before the start), previews loaded as images
# by the application's own page and decoded there, error statuses seen as
# failed images, and the window closed while hundreds of previews are being
# served (the program must end cleanly).
#
# preview_scheme_test.sh VELLUMTIDE VT_BENCH FIXTURE_FONT
set -uo pipefail
bin=$1
bench=$2
font=$3
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/runtime"
export XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$tmp/fonts" && chmod 700 "$XDG_RUNTIME_DIR"
data="$XDG_DATA_HOME/com.mirefenworks.vellumtide"
mkdir -p "$data"
cp "$font" "$tmp/fonts/"
"$bench" scan --db "$data/library.db" "$tmp/fonts" > /dev/null || fail "vt-bench scan"
face=$(/usr/bin/python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT min(id) FROM faces").fetchone()[0])' "$data/library.db")
[ "$face" != "None" ] || fail "no face in the library"
gid=$(/usr/bin/python3 -c 'import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1]); print(f.getGlyphID(f.getBestCmap()[ord("A")]))' "$font")

cases=$(cat <<EOF
[{"name": "line", "url": "ts://localhost/line/$face?t=Hello&s=40&c=ff0000&w=600"},
 {"name": "glyph", "url": "ts://localhost/glyph/$face/$gid?s=64&c=0000ff"},
 {"name": "missing", "url": "ts://localhost/line/999999"},
 {"name": "bad_id", "url": "ts://localhost/line/abc"},
 {"name": "bad_route", "url": "ts://localhost/thumb/$face"}]
EOF
)

port=$((20000 + RANDOM % 20000))
export WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$port" VT_BIN="$bin" VT_TMP="$tmp" VT_HERE="$here" VT_CASES="$cases"
timeout 100 xvfb-run -a -s "-screen 0 1440x900x24" bash -c '
  "$VT_BIN" 2> "$VT_TMP/stderr" &
  pid=$!
  for i in $(seq 1 100); do
    socket=$(curl -s "http://$WEBKIT_INSPECTOR_HTTP_SERVER/" | grep -o "targeturl\">app://[^<]*</div>.*/socket/[0-9]*/[0-9]*/WebPage" | grep -o "/socket/[0-9]*/[0-9]*/WebPage" | head -n 1)
    [ -n "$socket" ] && break
    sleep 0.2
  done
  node --experimental-websocket --no-warnings "$VT_HERE/preview_scheme_check.js" \
      "ws://$WEBKIT_INSPECTOR_HTTP_SERVER$socket" "$VT_CASES" --close-during > "$VT_TMP/results"
  # Closing the window ends the process; give it a few seconds.
  for i in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then echo "still running" > "$VT_TMP/exit"; kill $pid; fi
  wait $pid; echo "exit $?" >> "$VT_TMP/exit"
  true'

result() { grep "\"name\":\"$1\"" "$tmp/results" | head -n 1; }
field() { /usr/bin/python3 -c 'import json,sys; print(json.loads(sys.argv[1]).get(sys.argv[2]))' "$1" "$2" 2>/dev/null; }

line=$(result line)
[ "$(field "$line" loaded)" = "True" ] || fail "line preview did not load: $line"
[ "$(field "$line" width)" -gt 16 ] 2>/dev/null || fail "line preview width: $line"
[ "$(field "$line" height)" -gt 12 ] 2>/dev/null || fail "line preview height: $line"
[ "$(field "$line" inked)" -gt 50 ] 2>/dev/null || fail "line preview has no ink: $line"
[ "$(field "$line" ink)" = "[255, 0, 0]" ] || fail "line preview ink is not red: $line"

glyph=$(result glyph)
[ "$(field "$glyph" loaded)" = "True" ] || fail "glyph preview did not load: $glyph"
[ "$(field "$glyph" width)" = "64" ] && [ "$(field "$glyph" height)" = "64" ] || fail "glyph cell: $glyph"
[ "$(field "$glyph" inked)" -gt 20 ] 2>/dev/null || fail "glyph preview has no ink: $glyph"
[ "$(field "$glyph" ink)" = "[0, 0, 255]" ] || fail "glyph preview ink is not blue: $glyph"

for name in missing bad_id bad_route; do
  r=$(result $name)
  [ "$(field "$r" loaded)" = "False" ] || fail "$name: expected a failed image: $r"
done

grep -q '"name":"closed"' "$tmp/results" || fail "the window was not closed: $(cat "$tmp/results")"
grep -q "^exit 0$" "$tmp/exit" 2>/dev/null || fail "closing during previews: $(cat "$tmp/exit" 2>/dev/null)"
if grep -qiE "critical|segmentation|abort|terminate" "$tmp/stderr" 2>/dev/null; then
  fail "the program complained: $(cat "$tmp/stderr")"
fi

if [ $failures -eq 0 ]; then
  echo "preview_scheme: 1 passed, 0 failed"
  exit 0
fi
echo "results:"; cat "$tmp/results" 2>/dev/null
echo "stderr of the program:"; cat "$tmp/stderr" 2>/dev/null
exit 1
