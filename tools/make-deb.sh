#!/usr/bin/env bash
# Makes the Debian package from a release build, the way a distribution
# ships it: stripped programs, man pages and changelog compressed with
# gzip -9n, a machine-readable copyright file, and every file time set to
# SOURCE_DATE_EPOCH (the commit's time unless set), so that the same commit
# gives the same bytes from any build tree at any time.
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
root=$stage/root
doc=$root/usr/share/doc/$package

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
mapfile -t programs <"$build/programs.txt"
for program in "${programs[@]}"; do
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root/usr/bin/$program"
done
gzip -9n "$root"/usr/share/man/man1/*.1

# The licence is in copyright, in the machine-readable form.
rm -f "$doc/LICENSE" "$doc/copyright"
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: $package"
  echo
  echo "Files: *"
  echo "Copyright: 2026 The tarvok and lensplit developers"
  echo "License: Expat"
  echo
  echo "License: Expat"
  sed -n '/^Permission/,$p' LICENSE | sed 's/^$/./; s/^/ /'
} >"$doc/copyright"

# The changelog, in Debian's form, from NEWS.md: one entry for this version.
{
  echo "$package ($version) unstable; urgency=medium"
  echo
  sed -n '/^## Unreleased/,/^## /{/^## /d;p}' NEWS.md | tools/news-to-changelog.py
  echo
  echo " -- $maintainer  $(date -R -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n >"$doc/changelog.gz"

find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
for program in "${programs[@]}"; do chmod 0755 "$root/usr/bin/$program"; done

# Depends, from the shared libraries the programs need.
mkdir -p "$stage/shlibs/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" >"$stage/shlibs/debian/control"
depends=$(cd "$stage/shlibs" && dpkg-shlibdeps -O "${programs[@]/#/-e$root/usr/bin/}" 2>/dev/null |
          sed -n 's/^shlibs:Depends=//p')

# vok mount needs fusermount3 to mount as a user other than root; a build
# without libfuse has no mount.
relations="Depends: $depends"
if readelf -d "$root/usr/bin/vok" | grep -q 'NEEDED.*libfuse3'; then
  relations+=$'\nRecommends: fuse3'
fi

mkdir "$root/DEBIAN"
(cd "$root" && find usr -type f | sort | xargs md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums"
cat >"$root/DEBIAN/control" <<CONTROL
Package: $package
Version: $version
Architecture: $architecture
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
$relations
Section: utils
Priority: optional
Homepage: https://tarvok-lensplit.org/
Description: extract containers (tarvok) and cut blobs by a split index (lensplit)
 tarvok extracts every member of one or more container files into the
 current directory, one report line per member, and confines each failure
 to its own container. It never writes through a link or outside the
 current directory.
 .
 lensplit cuts a blob B.dat into numbered pieces B.000, B.001, ... at the
 end offsets stored in B.len, and tells its outcome by exit status.
 .
 vok lists, checks, picks from, mounts and makes containers and split
 blobs, for people and scripts.
CONTROL
chmod 0644 "$root/DEBIAN/control"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
mkdir -p "$out"
deb=$out/${package}_${version}_$architecture.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
