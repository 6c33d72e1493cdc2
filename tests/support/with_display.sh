#!/bin/sh
# Runs a test program that needs an X display. With DISPLAY set, or without Xvfb, the program runs
# as it is. Otherwise it gets a private Xvfb on a display number the server picks itself when it is
# ready (-displayfd): tests started at the same moment never share one number, as they can with
# xvfb-run -a, where a test could reach another test's server and be refused by it. The server
# runs with -noreset: by default an X server resets when its last client disconnects and closes
# every connection accepted meanwhile, so a program that connected while a test's short-lived
# query (xwininfo, xwd) was leaving failed to open the display ("x11 not available").
if [ -n "$DISPLAY" ] || ! command -v Xvfb >/dev/null 2>&1; then
  exec "$@"
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/velk-display-XXXXXX") || exit 1
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkfifo "$dir/number" || exit 1
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/number" >"$dir/log" 2>&1 &
server=$!
number=
read -r number <"$dir/number"
if [ -z "$number" ]; then
  echo "Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
DISPLAY=":$number" "$@"
status=$?
exit "$status"
