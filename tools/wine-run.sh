#!/usr/bin/env bash
# Runs a Windows program under Wine: the emulator through which CTest runs the
# Windows test programs, and the check script its sample runs.
#   usage: tools/wine-run.sh PROGRAM.exe [ARGUMENT...]
# Wine now and then fails to load a program that loads fine on the next try;
# its start.exe then prints "Application could not be started" in place of the
# program's output. Such a run is made again, at most twice, with a notice on
# standard error. Every other outcome, the program's own failures included, is
# passed on unchanged: its output, then its exit status.
set -uo pipefail
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  wine "$@" >"$out" 2>"$err"
  status=$?
  grep -qs "Application could not be started" "$out" "$err" || break
  echo "wine-run.sh: Wine could not start $1 (attempt $attempt)" >&2
done
cat "$out"
cat "$err" >&2
exit "$status"
