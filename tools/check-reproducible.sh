#!/usr/bin/env bash
# Builds the Debian package and both Windows ZIPs twice, in two build trees,
# a little apart in time, and checks that each pair is the same bytes.
# Needs what the release and Windows builds need, and dpkg-dev.
#   usage: tools/check-reproducible.sh
set -euo pipefail
cd "$(dirname "$0")/.."
work=build/reproducible
rm -rf "$work"
trap 'rm -rf "$work"' EXIT
for tree in first second; do
  cmake --preset release -B "$work/$tree/linux" -DTARVOK_BUILD_TESTS=OFF >/dev/null
  cmake --build "$work/$tree/linux" >/dev/null
  tools/make-deb.sh "$work/$tree/linux" "$work/$tree/package" >/dev/null
  for arch in i686 x86_64; do
    LANG=C.UTF-8 cmake --preset "windows-$arch" -B "$work/$tree/windows-$arch" \
      -DTARVOK_BUILD_TESTS=OFF >/dev/null
    cmake --build "$work/$tree/windows-$arch" >/dev/null
    (cd "$work/$tree/windows-$arch" && cpack -G ZIP -B "$PWD/../package" >/dev/null)
  done
  sleep 2  # the second build at another time
done
failed=0
for package in "$work"/first/package/*.deb "$work"/first/package/*.zip; do
  other=$work/second/package/$(basename "$package")
  sha256sum "$package" "$other"
  cmp "$package" "$other" || failed=1
done
((failed == 0)) || { echo "the two builds differ"; exit 1; }
echo "reproducible: both builds gave the same packages"
