#!/usr/bin/env bash
# Checks the Windows downloads: for each architecture, `cpack --preset
# windows-ARCH` makes tarvok-lensplit-VERSION-win32.zip (or -win64.zip) and its
# .sha256; the ZIP holds, flat, every program the build lists in programs.txt
# (stripped, with a version resource and a manifest; i686 ones large-address-
# aware) with its manual as HTML (which tells what differs on Windows),
# README.txt (written for Windows: CR LF, plain text, no link to a file that is
# not in the ZIP) and LICENSE.txt, and nothing else; and the programs from the
# ZIP print on the samples what the Linux ones do.
# Needs the Windows builds (tools/check-windows.sh makes them), Wine, python3
# and a release build in build/release.
#   usage: tools/check-windows-package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
export LANG=C.UTF-8 WINEDEBUG=-all
version=$(sed -n 's/^project(tarvok-lensplit VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for arch in i686 x86_64; do
  suffix=$([[ $arch == i686 ]] && echo win32 || echo win64)
  zip=build/package/tarvok-lensplit-$version-$suffix.zip
  echo "== $zip"
  rm -f "$zip" "$zip.sha256"
  cpack --preset "windows-$arch" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; exit 1; }
  (cd build/package && sha256sum -c "$(basename "$zip").sha256")
  mapfile -t programs <"build/windows-$arch/programs.txt"
  expected=(README.txt LICENSE.txt)
  for program in "${programs[@]}"; do expected+=("$program.exe" "$program.html"); done
  unpacked=$tmp/$arch
  python3 - "$zip" "$unpacked" "$arch" "$version" "${expected[@]}" <<'PY'
import struct, sys, zipfile
zip_path, out, arch, version, expected = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
with zipfile.ZipFile(zip_path) as z:
    names = z.namelist()
    if sorted(names) != sorted(expected):
        sys.exit('%s holds %s, expected %s' % (zip_path, sorted(names), sorted(expected)))
    z.extractall(out)
for name in expected:
    if not name.endswith('.exe'):
        continue
    data = open('%s/%s' % (out, name), 'rb').read()
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    characteristics = struct.unpack_from('<H', data, pe + 22)[0]
    if arch == 'i686' and not characteristics & 0x20:
        sys.exit('%s is not large-address-aware' % name)
    for text in ('FileVersion', version, 'OriginalFilename', name, 'LegalCopyright'):
        if text.encode('utf-16-le') not in data:
            sys.exit('%s: no %r in its version resource' % (name, text))
    for text in (b'longPathAware', b'{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}', b'UTF-8</activeCodePage>'):
        if text not in data:
            sys.exit('%s: no %r in its manifest' % (name, text))
# README.txt is for Windows: CRLF line ends, ASCII (or UTF-8 with a BOM), no
# Markdown links, and every file it names is in the ZIP.
import re
readme = open('%s/README.txt' % out, 'rb').read()
if readme.startswith(b'\xef\xbb\xbf'):
    readme = readme[3:]
    readme.decode('utf-8')
elif any(byte > 0x7F for byte in readme):
    sys.exit('README.txt is neither ASCII nor UTF-8 with a byte-order mark')
if readme.replace(b'\r\n', b'').count(b'\n') or readme.replace(b'\r\n', b'').count(b'\r'):
    sys.exit('README.txt has line ends other than CR LF')
text = readme.decode('utf-8')
if re.search(r'\]\(', text) or 'http' in text:
    sys.exit('README.txt holds a link')
for named in set(re.findall(r'\b[\w-]+\.(?:html|txt|exe|md)\b', text)):
    if named not in expected:
        sys.exit('README.txt names %s, which is not in the ZIP' % named)
for page in (name for name in expected if name.endswith('.html')):
    if 'Windows' not in open('%s/%s' % (out, page), encoding='utf-8').read():
        sys.exit('%s says nothing of Windows' % page)
print('holds', ', '.join(sorted(expected)))
PY
  for program in "${programs[@]}"; do
    if "$arch-w64-mingw32-objdump" -h "$unpacked/$program.exe" | grep -q '\.debug'; then
      echo "$program.exe is not stripped"
      exit 1
    fi
  done

  # The programs from the ZIP, on the samples, against the Linux programs.
  for platform in linux windows; do
    mkdir -p "$tmp/$arch-$platform"
    cp examples/sample.tvk examples/sample.dat examples/sample.len "$tmp/$arch-$platform"
  done
  (cd "$tmp/$arch-linux" && "$OLDPWD/build/release/extract/tarvok" sample.tvk &&
   "$OLDPWD/build/release/split/lensplit" sample) >"$tmp/$arch-linux.out"
  (cd "$tmp/$arch-windows" && "$OLDPWD/tools/wine-run.sh" "$unpacked/tarvok.exe" sample.tvk &&
   "$OLDPWD/tools/wine-run.sh" "$unpacked/lensplit.exe" sample) >"$tmp/$arch-windows.out"
  cmp "$tmp/$arch-linux.out" "$tmp/$arch-windows.out"
  for file in HELLO.TXT NOTES.TXT EMPTY.BIN sample.000 sample.001 sample.002; do
    cmp "$tmp/$arch-linux/$file" "$tmp/$arch-windows/$file"
  done
done
echo "== a tree without git, configured for Windows, and a ZIP that cannot be normalized"
mkdir "$tmp/archive"
git archive HEAD | tar -x -C "$tmp/archive"
# It configures (only the ZIP needs the time), and the ZIP's staging then
# refuses to go on without one, saying why.
(cd "$tmp/archive" && env -u SOURCE_DATE_EPOCH cmake --preset windows-i686 >"$tmp/archive.log" 2>&1) ||
  { echo "a tree without git does not configure for Windows"; cat "$tmp/archive.log"; exit 1; }
grep -q "the package targets need SOURCE_DATE_EPOCH" "$tmp/archive.log" || { cat "$tmp/archive.log"; exit 1; }
mkdir "$tmp/staged"
if cmake -DCPACK_TARVOK_SOURCE_DATE_EPOCH= "-DCPACK_TARVOK_NO_EPOCH=set SOURCE_DATE_EPOCH" \
         -DCPACK_TEMPORARY_INSTALL_DIRECTORY="$tmp/staged" -P cmake/StagedTimes.cmake >"$tmp/staged.log" 2>&1; then
  echo "the ZIP was staged without a time for its files"; exit 1
fi
grep -q "set SOURCE_DATE_EPOCH" "$tmp/staged.log" || { cat "$tmp/staged.log"; exit 1; }
(cd "$tmp/archive" && SOURCE_DATE_EPOCH=$(git -C "$OLDPWD" log -1 --format=%ct) cmake --preset windows-i686 >/dev/null)
printf 'not a ZIP' >"$tmp/broken.zip"
printf 'stale' >"$tmp/broken.zip.sha256"
if cmake -DCPACK_PACKAGE_FILES="$tmp/broken.zip" -DCPACK_TARVOK_SOURCE_DIR="$PWD" \
         -DCPACK_TARVOK_SOURCE_DATE_EPOCH=1 -P cmake/NormalizeZip.cmake >/dev/null 2>&1; then
  echo "a ZIP that is not one was taken as normalized"; exit 1
fi
[[ ! -e $tmp/broken.zip && ! -e $tmp/broken.zip.sha256 ]] ||
  { echo "a ZIP that could not be normalized, or its checksum, was left"; exit 1; }
rm -rf "$tmp/archive"

echo "windows package: all checks passed"
