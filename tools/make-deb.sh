#!/usr/bin/env bash
# Makes the Debian packages from a release build, the way a distribution
# ships them: tarvok-lensplit (the programs), and where the build has the
# library, libtarvok0 (the shared library, with its symbols file),
# libtarvok-dev (header, link and pkg-config file) and python3-tarvok (the
# module). Stripped binaries, man pages and changelogs compressed with
# gzip -9n, machine-readable copyright files, and every file time set to
# SOURCE_DATE_EPOCH (the commit's time unless set), so that the same commit
# gives the same bytes from any build tree at any time. Prints each
# package's path, the programs' first.
#   usage: tools/make-deb.sh [BUILD_DIR [OUT_DIR]]   (build/release, build/package)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
out=${2:-build/package}
package=tarvok-lensplit
version=$(sed -n 's/^project(tarvok-lensplit VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
architecture=$(dpkg --print-architecture)
maintainer="tarvok and lensplit developers <maintainers@tarvok-lensplit.org>"
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) || SOURCE_DATE_EPOCH=
fi
if [[ ! $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]]; then
  echo "make-deb.sh: the package's file times come from SOURCE_DATE_EPOCH or, where it is unset, from the commit's time in git, and neither is available here: set SOURCE_DATE_EPOCH (seconds since 1970)" >&2
  exit 1
fi
export SOURCE_DATE_EPOCH
export LC_ALL=C TZ=UTC
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
all=$stage/all
DESTDIR=$all cmake --install "$build" --prefix /usr >/dev/null

# One tree per package, where dpkg-shlibdeps looks for the packages being
# built (debian/NAME); each file moves from the whole install to its own.
src=$stage/src
mkdir -p "$src/debian"
tree() { echo "$src/debian/$1"; }
take() {  # PACKAGE PATH...: the paths (under usr/) move to PACKAGE's tree
  local package=$1 path
  shift
  for path in "$@"; do
    mkdir -p "$(tree "$package")/$(dirname "$path")"
    mv "$all/$path" "$(tree "$package")/$path"
  done
}
packages=("$package")
library=$(cd "$all" && find usr -name 'libtarvok.so.0.*' -type f)
if [[ -n $library ]]; then
  # In Debian's directory for this architecture's libraries, where the
  # pkg-config of a cross build looks too.
  libdir=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  built=$(dirname "$library")
  if [[ $built != "$libdir" ]]; then
    mkdir -p "$all/$libdir/pkgconfig"
    mv "$all/$built"/libtarvok.so* "$all/$libdir/"
    sed -e "s|^prefix=.*|prefix=/usr|" -e "s|^libdir=.*|libdir=/$libdir|" -e "s|^includedir=.*|includedir=/usr/include|" \
      "$all/$built/pkgconfig/tarvok.pc" >"$all/$libdir/pkgconfig/tarvok.pc"
    rm "$all/$built/pkgconfig/tarvok.pc"
    library=$libdir/$(basename "$library")
  fi
  take libtarvok0 "$library" "$libdir/libtarvok.so.0"
  take libtarvok-dev usr/include/tarvok.h "$libdir/libtarvok.so" "$libdir/pkgconfig/tarvok.pc"
  packages+=(libtarvok0 libtarvok-dev)
  module=$(cd "$all" && find usr -type d -name tarvok -path '*-packages/tarvok')
  if [[ -n $module ]]; then
    # Debian's own place for modules of every Python 3.
    mkdir -p "$(tree python3-tarvok)/usr/lib/python3/dist-packages"
    mv "$all/$module" "$(tree python3-tarvok)/usr/lib/python3/dist-packages/tarvok"
    # Its run path serves other prefixes; here the library is the system's.
    for extension in "$(tree python3-tarvok)"/usr/lib/python3/dist-packages/tarvok/_tarvok*.so; do
      cmake -DFILE="$extension" -P cmake/RemoveRunPath.cmake >/dev/null
    done
    packages+=(python3-tarvok)
  fi
fi
mv "$all" "$(tree "$package")"
find "$src/debian" -depth -type d -empty -delete

root=$(tree "$package")
mapfile -t programs <"$build/programs.txt"
for program in "${programs[@]}"; do
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root/usr/bin/$program"
done
gzip -9n "$root"/usr/share/man/man1/*.1
for name in "${packages[@]}"; do
  find "$(tree "$name")" -type f -name '*.so*' \
    -exec strip --strip-unneeded --remove-section=.comment --remove-section=.note {} +
done

# Each package's documents: the licence in copyright, in the
# machine-readable form, and the changelog in Debian's form, from NEWS.md
# (one entry for this version).
copyright() {
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: $package"
  echo
  echo "Files: *"
  echo "Copyright: 2026 The tarvok and lensplit developers"
  echo "License: Expat"
  echo
  echo "License: Expat"
  sed -n '/^Permission/,$p' LICENSE | sed 's/^$/./; s/^/ /'
}
for name in "${packages[@]}"; do
  doc=$(tree "$name")/usr/share/doc/$name
  mkdir -p "$doc"
  rm -f "$doc/LICENSE" "$doc/copyright"
  copyright >"$doc/copyright"
  {
    echo "$package ($version) unstable; urgency=medium"
    echo
    sed -n '/^## Unreleased/,/^## /{/^## /d;p}' NEWS.md | tools/news-to-changelog.py
    echo
    echo " -- $maintainer  $(date -R -d "@$SOURCE_DATE_EPOCH")"
  } | gzip -9n >"$doc/changelog.gz"
done

for name in "${packages[@]}"; do
  find "$(tree "$name")" -type d -exec chmod 0755 {} +
  find "$(tree "$name")" -type f -exec chmod 0644 {} +
done
for program in "${programs[@]}"; do chmod 0755 "$root/usr/bin/$program"; done

# The shared library's interface: what it exports, from the list the tests
# check it against, each call since this first version.
if [[ -n $library ]]; then
  control=$(tree libtarvok0)/DEBIAN
  mkdir -p "$control"
  {
    echo "libtarvok.so.0 libtarvok0 #MINVER#"
    echo "* Build-Depends-Package: libtarvok-dev"
    echo " TARVOK_0@TARVOK_0 $version"
    sed "s/.*/ &@TARVOK_0 $version/" lib/capi/symbols.txt
  } >"$control/symbols"
  echo "libtarvok 0 libtarvok0 (>= $version)" >"$control/shlibs"
  echo "activate-noawait ldconfig" >"$control/triggers"
  chmod 0644 "$control/symbols" "$control/shlibs" "$control/triggers"
fi

# Depends, from the shared libraries each package's binaries need.
{
  printf 'Source: %s\n' "$package"
  for name in "${packages[@]}"; do printf '\nPackage: %s\nArchitecture: any\n' "$name"; done
} >"$src/debian/control"
depends_of() {  # PACKAGE FILE...
  local name=$1
  shift
  (cd "$src" && dpkg-shlibdeps -O -p"$name" "${@/#/-e}" 2>/dev/null | sed -n "s/^${name}:Depends=//p")
}
relations="Depends: $(depends_of shlibs "${programs[@]/#/$root/usr/bin/}")"
# vok mount needs fusermount3 to mount as a user other than root; a build
# without libfuse has no mount.
if readelf -d "$root/usr/bin/vok" | grep -q 'NEEDED.*libfuse3'; then
  relations+=$'\nRecommends: fuse3'
fi

control() {  # PACKAGE SECTION RELATIONS SUMMARY DESCRIPTION
  local name=$1 section=$2 relation=$3 summary=$4 description=$5
  local root_of
  root_of=$(tree "$name")
  mkdir -p "$root_of/DEBIAN"
  (cd "$root_of" && find usr -type f | sort | xargs md5sum) >"$root_of/DEBIAN/md5sums"
  {
    echo "Package: $name"
    [[ $name == "$package" ]] || echo "Source: $package"
    echo "Version: $version"
    echo "Architecture: $architecture"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $(du -sk --exclude=DEBIAN "$root_of" | cut -f1)"
    echo "$relation"
    echo "Section: $section"
    echo "Priority: optional"
    echo "Homepage: https://tarvok-lensplit.org/"
    echo "Description: $summary"
    echo "$description"
  } >"$root_of/DEBIAN/control"
  chmod 0644 "$root_of/DEBIAN/control" "$root_of/DEBIAN/md5sums"
}

control "$package" utils "$relations" \
  "extract containers (tarvok) and cut blobs by a split index (lensplit)" \
" tarvok extracts every member of one or more container files into the
 current directory, one report line per member, and confines each failure
 to its own container. It never writes through a link or outside the
 current directory.
 .
 lensplit cuts a blob B.dat into numbered pieces B.000, B.001, ... at the
 end offsets stored in B.len, and tells its outcome by exit status.
 .
 vok lists, checks, picks from, mounts and makes containers and split
 blobs, for people and scripts."
library_text=" The library reads a container's directory as it goes and any range of a
 member at an offset, checks containers as vok check does, extracts them
 with tarvok's rules and writes them as vok pack does; it reads the pieces
 of split blobs too."
if [[ -n $library ]]; then
  control libtarvok0 libs "Depends: $(depends_of libtarvok0 "$(tree libtarvok0)/$library")" \
    "read, check, extract and write containers and split blobs (library)" \
    "$library_text
 .
 This package holds the shared library."
  control libtarvok-dev libdevel "Depends: libtarvok0 (= $version)" \
    "read, check, extract and write containers and split blobs (development files)" \
    "$library_text
 .
 This package holds the C header, include/tarvok.h, and the pkg-config file."
fi
if [[ -n ${module:-} ]]; then
  extension=$(cd "$(tree python3-tarvok)" && find usr -name '_tarvok*.so')
  python=$(sed -n 's/.*cpython-3\([0-9]*\)-.*/\1/p' <<<"$extension")
  control python3-tarvok python \
    "Depends: $(depends_of python3-tarvok "$(tree python3-tarvok)/$extension"), python3 (>= 3.$python), python3 (<< 3.$((python + 1)))" \
    "read, check, extract and write containers and split blobs (Python 3)" \
    "$library_text
 .
 This package holds the Python 3 module, tarvok, in the manner of zipfile
 and tarfile."
fi

# The module is byte-compiled on install and its byte code removed before
# it goes, as Debian's Python packages do (py3compile and py3clean, from
# python3-minimal; without them, by hand).
if [[ -n ${module:-} ]]; then
  control=$(tree python3-tarvok)/DEBIAN
  cat >"$control/postinst" <<'SCRIPT'
#!/bin/sh
set -e
if command -v py3compile >/dev/null 2>&1; then
	py3compile -p python3-tarvok
fi
SCRIPT
  cat >"$control/prerm" <<'SCRIPT'
#!/bin/sh
set -e
if command -v py3clean >/dev/null 2>&1; then
	py3clean -p python3-tarvok
else
	dpkg -L python3-tarvok | sed -En -e '/^(.*)\/(.+)\.py$/s,,rm "\1/__pycache__/\2".*,e'
	find /usr/lib/python3/dist-packages/ -type d -name __pycache__ -empty -print0 | xargs --null --no-run-if-empty rmdir
fi
SCRIPT
  chmod 0755 "$control/postinst" "$control/prerm"
fi

mkdir -p "$out"
for name in "${packages[@]}"; do
  find "$(tree "$name")" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  deb=$out/${name}_${version}_$architecture.deb
  dpkg-deb --root-owner-group -Zxz --build "$(tree "$name")" "$deb" >/dev/null
  echo "$deb"
done
