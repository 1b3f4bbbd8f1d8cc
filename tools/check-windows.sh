#!/usr/bin/env bash
# Builds the i686 and x86_64 Windows programs and runs every test of each
# under Wine, then checks that the i686 programs print on the shipped samples
# exactly what the Linux ones print, and the ZIP downloads
# (tools/check-windows-package.sh). Needs the mingw-w64 compilers and Wine
# (32- and 64-bit) installed, and a release build in build/release.
#   usage: tools/check-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# Wine mangles non-ASCII arguments without a UTF-8 locale.
export LANG=C.UTF-8 WINEDEBUG=-all
# A fresh prefix, made after every package is installed, and one wineserver
# kept running for the whole check instead of one started per test.
WINEPREFIX=$(mktemp -d)/wine
export WINEPREFIX
trap 'wineserver -k || true; rm -rf "$(dirname "$WINEPREFIX")"' EXIT
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i >/dev/null 2>&1

for arch in i686 x86_64; do
  echo "== Windows $arch"
  cmake --preset "windows-$arch" >/dev/null
  cmake --build --preset "windows-$arch"
  # A 32-bit program under a 64-bit-only Wine prints nothing and exits 0.
  listed=$(tools/wine-run.sh "build/windows-$arch/tests/unit_tests.exe" --gtest_list_tests | wc -l)
  if ((listed == 0)); then
    echo "the $arch test binaries print nothing under Wine"
    exit 1
  fi
  ctest --preset "windows-$arch"
done

tools/check-hardening.sh build/windows-i686 build/windows-x86_64
python3 tools/check-man-pages.py build/windows-i686/man/*.1

echo "== i686: a 2.9 GiB member, beyond what a 32-bit program can hold"
tools/wine-run.sh build/windows-i686/tests/large_member_tests.exe

# Every test removes its temporary directory, whatever its outcome.
left=$(find "$WINEPREFIX/drive_c" -maxdepth 6 -name 'tarvok-test-*' 2>/dev/null | wc -l)
if ((left != 0)); then
  echo "the Windows tests left $left temporary directories behind"
  exit 1
fi

echo "== the copying threads, both arches: pieces beside a base elsewhere, links in the way of middle and last members, random containers and blobs against one thread"
for arch in i686 x86_64; do
  echo "-- $arch"
  python3 tests/wine/threaded_paths_test.py "build/windows-$arch" build/release 50
done

echo "== i686: Ctrl+C (SIGINT under Wine) at random moments leaves no temporary and no file made ahead, and loses no line"
echo "   (x86_64: not run; this Wine gives a 64-bit program no Ctrl+C for SIGINT, and GenerateConsoleCtrlEvent fails there)"
python3 tests/wine/console_stop_test.py build/windows-i686 20

echo "== i686 programs on the samples, against the Linux programs"
tmp=$(mktemp -d)
for platform in linux windows; do
  mkdir -p "$tmp/$platform"
  cp examples/sample.tvk examples/sample.dat examples/sample.len "$tmp/$platform"
done
(cd "$tmp/linux" && "$OLDPWD/build/release/extract/tarvok" sample.tvk && "$OLDPWD/build/release/split/lensplit" sample) >"$tmp/linux.out"
(cd "$tmp/windows" && "$OLDPWD/tools/wine-run.sh" "$OLDPWD/build/windows-i686/extract/tarvok.exe" sample.tvk && "$OLDPWD/tools/wine-run.sh" "$OLDPWD/build/windows-i686/split/lensplit.exe" sample) >"$tmp/windows.out"
cmp "$tmp/linux.out" "$tmp/windows.out"
for file in HELLO.TXT NOTES.TXT EMPTY.BIN sample.000 sample.001 sample.002; do
  cmp "$tmp/linux/$file" "$tmp/windows/$file"
done
rm -rf "$tmp"

echo "== a dangling link made on the Unix side is refused and left, as on Linux, both arches"
tmp=$(mktemp -d)
links() {  # DIR: the samples, with links in the way of a member and a piece
  mkdir -p "$1"
  cp examples/sample.tvk examples/sample.dat examples/sample.len "$1"
  ln -s nowhere "$1/HELLO.TXT"
  ln -s nowhere "$1/sample.001"
}
links "$tmp/linux"
(cd "$tmp/linux" && "$OLDPWD/build/release/extract/tarvok" sample.tvk && status=0 &&
 { "$OLDPWD/build/release/split/lensplit" sample || status=$?; } && echo "lensplit $status") >"$tmp/linux.out"
for arch in i686 x86_64; do
  links "$tmp/$arch"
  (cd "$tmp/$arch" && "$OLDPWD/tools/wine-run.sh" "$OLDPWD/build/windows-$arch/extract/tarvok.exe" sample.tvk &&
   status=0 && { "$OLDPWD/tools/wine-run.sh" "$OLDPWD/build/windows-$arch/split/lensplit.exe" sample || status=$?; } &&
   echo "lensplit $status") >"$tmp/$arch.out" 2>"$tmp/$arch.err"
  cmp "$tmp/linux.out" "$tmp/$arch.out"
  (cd "$tmp/$arch" && status=0 &&
   { "$OLDPWD/tools/wine-run.sh" "$OLDPWD/build/windows-$arch/vok/vok.exe" extract sample.tvk || status=$?; } &&
   echo "vok $status") >"$tmp/$arch.vok" 2>"$tmp/$arch.vok.err"
  grep -qx "vok 1" "$tmp/$arch.vok"
  grep -q "HELLO.TXT: The file cannot be accessed" "$tmp/$arch.vok.err"
  for name in HELLO.TXT sample.001; do
    [ "$(readlink "$tmp/$arch/$name")" = nowhere ] || { echo "$arch: $name was replaced"; exit 1; }
  done
done
rm -rf "$tmp"

echo "== vok's outputs: a dangling link is left, and each refused name says why, both arches"
tmp=$(mktemp -d)
wine_run=$PWD/tools/wine-run.sh
expect() {  # STATUS TEXT COMMAND...: vok's status and the whole of its standard error
  local status=0 want_status=$1 want_text=$2
  shift 2
  "$wine_run" "$vok" "$@" 2>"$tmp/err" >/dev/null || status=$?
  if [[ $status != "$want_status" || $(tr -d '\r' <"$tmp/err") != "$want_text" ]]; then
    echo "$arch: vok $*: status $status, said: $(cat "$tmp/err"); expected $want_status, $want_text"
    exit 1
  fi
}
for arch in i686 x86_64; do
  vok=$PWD/build/windows-$arch/vok/vok.exe
  work=$tmp/$arch
  mkdir -p "$work"
  (
    cd "$work"
    printf 'sixteen bytes!!\n' >in.txt
    printf 'long\n' >longfilename_here.txt
    printf 'old\n' >x
    ln -s nowhere out.tvk
    ln -s nowhere B.len
    for force in "" --force; do
      expect 2 "vok: out.tvk: not a regular file; not replaced" pack $force -o out.tvk in.txt
      expect 2 "vok: B.len: not a regular file; not replaced" blob pack $force B in.txt
    done
    for name in x. "x " ... a.b.; do
      expect 2 "vok: $name: Windows drops a trailing dot or space from it" pack -o "$name" in.txt
    done
    short=$(wine cmd /c dir /x longfilename_here.txt 2>/dev/null | tr -d '\r' |
            awk '$NF == "longfilename_here.txt" { print $(NF - 1) }')
    [[ $short == *"~"* ]] || { echo "$arch: no short name for longfilename_here.txt ($short)"; exit 1; }
    for force in "" --force; do
      expect 2 "vok: $short: names an existing file under another of its names" pack $force -o "$short" in.txt
    done
    # A drive-relative path, resolved as Win32 does: here, the current directory.
    expect 2 "vok: Z:x: exists; --force replaces it" pack -o Z:x in.txt
    expect 0 "" pack --force -o Z:x in.txt
    [[ $(readlink out.tvk) == nowhere && $(readlink B.len) == nowhere ]]
    [[ $(cat longfilename_here.txt) == long ]]
    [[ $(head -c 10 x | tail -c 6) == in.txt ]]  # x is a container now
    ! ls -a | grep -q '\.tmp$'
  ) || { echo "$arch: vok's output rows failed"; exit 1; }
done
rm -rf "$tmp"

tools/check-windows-package.sh
echo "windows: all checks passed"
