#!/usr/bin/env bash
# Runs the built tarvok, lensplit and vok on the shipped samples in a fresh
# directory and shows what they print and write. NUL bytes in tarvok's
# "name : " lines are shown as ^@.
#   usage: examples/run-sample.sh [BUILD_DIR]     (default: build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/release}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here"/sample.tvk "$here"/sample.dat "$here"/sample.len "$work"/
cd "$work"

echo '$ tarvok sample.tvk missing.tvk | cat -v'
"$build"/extract/tarvok sample.tvk missing.tvk | cat -v
echo "(exit status ${PIPESTATUS[0]})"
for f in HELLO.TXT NOTES.TXT EMPTY.BIN; do
  printf '%s, %s bytes: "%s"\n' "$f" "$(wc -c <"$f")" "$(cat "$f")"
done

echo
echo '$ lensplit sample'
status=0; "$build"/split/lensplit sample || status=$?
echo "(exit status $status)"
for f in sample.000 sample.001 sample.002; do printf '%s: "%s"\n' "$f" "$(cat "$f")"; done

echo
echo '$ vok list sample.tvk'
"$build"/vok/vok list sample.tvk
echo '$ vok check sample.tvk'
status=0; "$build"/vok/vok check sample.tvk || status=$?
echo "(exit status $status)"
