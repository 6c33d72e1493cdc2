#!/bin/sh
# Fails when any object of the built game, or of the FMA-target build of the math sources, holds
# a fused multiply-add (vfmadd, vfmsub, vfnmadd, vfnmsub and their variants).
# Usage: scan_no_fma.sh OBJDUMP GAME_BUILD_DIR PROBE_OBJECTS CONTROL_OBJECTS
# (object lists separated by '|').
set -u
objdump=$1
game_dir=$2
probe=$3
control=$4
fused='vfn?m(add|sub)'
status=0

disassemble() {
  "$objdump" -d --no-show-raw-insn -C "$1"
}

scan() {  # scan WHAT FILE...: no fused instruction, and the math code is there
  what=$1
  shift
  out=$(for f in "$@"; do disassemble "$f" || echo "OBJDUMP FAILED on $f"; done)
  if echo "$out" | grep -q 'OBJDUMP FAILED'; then
    echo "$what: objdump failed"; echo "$out" | grep 'OBJDUMP FAILED'; status=1; return
  fi
  if ! echo "$out" | grep -q 'game::sinAngle16'; then
    echo "$what: the math code is not among the scanned objects"; status=1
  fi
  hits=$(echo "$out" | grep -E "^ *[0-9a-f]+:.*$fused" | head -20)
  if [ -n "$hits" ]; then
    echo "$what: fused multiply-add found:"; echo "$hits"; status=1
  else
    echo "$what: no fused multiply-add in $# object file(s)"
  fi
}

game_files=$(find "$game_dir" -type f \( -name '*.a' -o -name '*.o' \) | sort)
[ -n "$game_files" ] || { echo "no objects under $game_dir"; exit 1; }
# shellcheck disable=SC2086
scan "game library" $game_files
# shellcheck disable=SC2086
scan "math built for an FMA target" $(echo "$probe" | tr '|' ' ')

control_out=$(for f in $(echo "$control" | tr '|' ' '); do disassemble "$f"; done)
if ! echo "$control_out" | grep -qE "$fused"; then
  echo "the scan finds no fused instruction in the control object: it cannot be trusted"
  status=1
fi
exit $status
