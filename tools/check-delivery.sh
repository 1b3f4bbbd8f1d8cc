#!/usr/bin/env bash
# Checks what users install: the man pages lint clean, `cmake --install`
# honours --prefix and DESTDIR, and the Debian package has no lintian error
# or warning, installs, runs the shipped samples exactly as the build does,
# has its man pages found, and removes cleanly. Needs a release build
# (build/release), lintian, and root for dpkg.
#   usage: tools/check-delivery.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "== man pages"
for page in "$build"/man/*.1; do
  mandoc -T lint -W warning "$page"
  groff -mdoc -ww -z "$page"
done
# What the linters pass but renders wrong: a word taken for a macro, a
# parenthesis left open, a list whose commas stick.
python3 tools/check-man-pages.py "$build"/man/*.1

echo "== cmake --install with --prefix and DESTDIR"
expected=(share/doc/tarvok-lensplit/README.md share/doc/tarvok-lensplit/LICENSE
          share/bash-completion/completions/vok)
mapfile -t programs <"$build/programs.txt"
for program in "${programs[@]}"; do
  expected+=("bin/$program" "share/man/man1/$program.1")
done
# The library, where the build has it, and the module where Python's
# headers were found.
if [[ -f $build/lib/libtarvok.so.0 ]]; then
  expected+=(include/tarvok.h lib/libtarvok.so lib/libtarvok.so.0 lib/pkgconfig/tarvok.pc)
fi
python=$(sed -n 's/^_\{0,1\}Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt" | head -1)
if [[ -n $python && -n $(find "$build/python" -name '_tarvok*.so' 2>/dev/null) ]]; then
  site=$("$python" lib/python/install_site.py "$tmp/prefix")
  expected+=("$site/tarvok/__init__.py" "$site/tarvok/__init__.pyi")
else
  python=
fi
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
DESTDIR="$tmp/dest" cmake --install "$build" --prefix /opt/tl >/dev/null
for file in "${expected[@]}"; do
  [[ -f $tmp/prefix/$file ]] || { echo "missing $tmp/prefix/$file"; exit 1; }
  [[ -f $tmp/dest/opt/tl/$file ]] || { echo "missing DESTDIR file /opt/tl/$file"; exit 1; }
done
if [[ -f $build/lib/libtarvok.so.0 ]]; then
  # The pkg-config file leads to the prefix it was installed to.
  [[ $(PKG_CONFIG_PATH=$tmp/dest/opt/tl/lib/pkgconfig pkg-config --variable=includedir tarvok) -ef $tmp/dest/opt/tl/include ]]
fi

if [[ -n $python && -f $build/lib/libtarvok.so.0 ]]; then
  echo "== installed as users install it: into ~/.local, into /usr/local (a private overlay), each used from /usr/bin/python3 and pkg-config"
  # ~/.local of a user whose home is here: the module finds its library by
  # its run path; a C program, by LD_LIBRARY_PATH, as the README says.
  home=$tmp/home
  mkdir -p "$home"
  cmake --install "$build" --prefix "$home/.local" >/dev/null
  HOME=$home PKG_CONFIG_PATH=$home/.local/lib/pkgconfig \
    tests/c_interface/readme_examples.sh README.md pkg-config "$home/.local/lib" examples/sample.tvk cc /usr/bin/python3
  # /usr/local, as root, with ldconfig after it: in a mount namespace of its
  # own over overlays of /usr/local and /etc, so that this machine stays as
  # it was.
  mkdir -p "$tmp/overlay"/{local,local-work,etc,etc-work}
  unshare --mount --propagation private /bin/sh -euc '
    mount -t overlay overlay -o "lowerdir=/usr/local,upperdir=$1/local,workdir=$1/local-work" /usr/local
    mount -t overlay overlay -o "lowerdir=/etc,upperdir=$1/etc,workdir=$1/etc-work" /etc
    cmake --install "$2" >/dev/null
    ldconfig
    tests/c_interface/readme_examples.sh README.md pkg-config "" examples/sample.tvk cc /usr/bin/python3
  ' sh "$tmp/overlay" "$build"
  rm -rf "$home" "$tmp/overlay"
fi

echo "== the README's package command in a fresh tree; a tree without git"
git clone -q . "$tmp/fresh"
(cd "$tmp/fresh" && cmake --preset release >/dev/null &&
 cmake --build --preset release --target all deb >"$tmp/fresh.log" 2>&1) || { cat "$tmp/fresh.log"; exit 1; }
ls "$tmp/fresh/build/package/"*.deb >/dev/null
mkdir "$tmp/archive"
git archive HEAD | tar -x -C "$tmp/archive"
# Without git and without SOURCE_DATE_EPOCH, the tree builds and runs the
# Quick start's sample run; only the package targets need the time.
# The README's two set-up commands, less their apt-get (done above) and the
# sanitizer builds (run on the clone): the build, the sample run, every test.
(cd "$tmp/archive" && env -u SOURCE_DATE_EPOCH cmake --preset release >"$tmp/archive.log" 2>&1 &&
 env -u SOURCE_DATE_EPOCH cmake --build --preset release >>"$tmp/archive.log" 2>&1 &&
 examples/run-sample.sh >>"$tmp/archive.log" 2>&1 &&
 env -u SOURCE_DATE_EPOCH cmake --workflow --preset release >>"$tmp/archive.log" 2>&1) ||
  { echo "a tree without git does not build or pass its tests"; tail -50 "$tmp/archive.log"; exit 1; }
if (cd "$tmp/archive" && env -u SOURCE_DATE_EPOCH cmake --build --preset release --target deb >"$tmp/archive.log" 2>&1); then
  echo "the deb target made a package without a time for its files"; exit 1
fi
grep -q "set SOURCE_DATE_EPOCH" "$tmp/archive.log" || { cat "$tmp/archive.log"; exit 1; }
rm -rf "$tmp/archive/build"
if (cd "$tmp/archive" && env -u SOURCE_DATE_EPOCH tools/make-deb.sh "$tmp/fresh/build/release" "$tmp/archive-package" 2>"$tmp/archive.err"); then
  echo "make-deb.sh made a package without a time for its files"; exit 1
fi
grep -q "set SOURCE_DATE_EPOCH" "$tmp/archive.err" && ! ls "$tmp/archive-package" 2>/dev/null
epoch=$(git log -1 --format=%ct)
(cd "$tmp/archive" && SOURCE_DATE_EPOCH=$epoch cmake --preset release >/dev/null &&
 SOURCE_DATE_EPOCH=$epoch tools/make-deb.sh "$tmp/fresh/build/release" "$tmp/archive-package" >/dev/null)
for deb in "$tmp/fresh/build/package/"*.deb; do
  cmp "$deb" "$tmp/archive-package/$(basename "$deb")"
done
[[ $(ls "$tmp/fresh/build/package/"*.deb | wc -l) == $(ls "$tmp/archive-package/"*.deb | wc -l) ]]
rm -rf "$tmp/fresh" "$tmp/archive" "$tmp/archive-package"

echo "== Debian packages"
mapfile -t debs < <(tools/make-deb.sh "$build" "$tmp/package")
package=${debs[0]}
for deb in "${debs[@]}"; do
  dpkg-deb -f "$deb" Package Version Maintainer Depends
  echo
done
# No error and no warning, and no override.
lintian --tag-display-limit 0 --fail-on error,warning "${debs[@]}" 2> >(grep -v 'root privileges' >&2)
version=$(sed -n 's/^project(tarvok-lensplit VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ $(dpkg-deb -f "$package" Version) == "$version" ]]
grep -q "tarvok-lensplit $version" "$build/man/tarvok.1"

# What the build prints on the samples is what the installed programs must print.
run_samples() {  # $1: tarvok, $2: lensplit
  local dir
  dir=$(mktemp -d -p "$tmp")
  cp examples/sample.tvk examples/sample.dat examples/sample.len "$dir"
  (cd "$dir" && "$1" sample.tvk && "$2" sample && cat HELLO.TXT sample.001)
}
run_samples "$PWD/$build/extract/tarvok" "$PWD/$build/split/lensplit" >"$tmp/built.out"

names=()
for deb in "${debs[@]}"; do names=("$(dpkg-deb -f "$deb" Package)" "${names[@]}"); done
dpkg -i "${debs[@]}" >/dev/null
trap 'dpkg -r "${names[@]}" >/dev/null 2>&1 || true; rm -rf "$tmp"' EXIT
run_samples /usr/bin/tarvok /usr/bin/lensplit >"$tmp/installed.out"
cmp "$tmp/built.out" "$tmp/installed.out"
for program in "${programs[@]}"; do
  man -w "$program"
  [[ -x /usr/bin/$program ]] || { echo "the package lacks /usr/bin/$program"; exit 1; }
done
/usr/bin/vok --version
if ((${#debs[@]} > 1)); then
  # The installed library, found by pkg-config, passes the C test program;
  # the installed module imports with the system's Python.
  cc -std=c99 -o "$tmp/c_interface_test" tests/c_interface/c_interface_test.c $(pkg-config --cflags --libs tarvok)
  TMPDIR=$tmp "$tmp/c_interface_test"
  if [[ " ${names[*]} " == *" python3-tarvok "* ]]; then
    (cd "$tmp" && /usr/bin/python3 -c 'import tarvok, sys; print("python3-tarvok", tarvok.__version__, tarvok.__file__)')
    # Byte-compiled on install; imported once more, then removed: nothing of
    # it stays, and dpkg says nothing.
    ls /usr/lib/python3/dist-packages/tarvok/__pycache__/*.pyc >/dev/null
    tests/c_interface/readme_examples.sh README.md pkg-config "" examples/sample.tvk cc /usr/bin/python3
  fi
fi
dpkg -r "${names[@]}" >"$tmp/removed.out" 2>&1 || { cat "$tmp/removed.out"; exit 1; }
if grep -i "warning" "$tmp/removed.out"; then echo "dpkg warned when the packages went"; exit 1; fi
if [[ -e /usr/lib/python3/dist-packages/tarvok ]]; then
  echo "python3-tarvok left /usr/lib/python3/dist-packages/tarvok behind"; exit 1
fi
if command -v tarvok >/dev/null || [[ -e /usr/share/man/man1/tarvok.1 ]] || [[ -e /usr/include/tarvok.h ]]; then
  echo "the package left files behind"
  exit 1
fi
echo "delivery: all checks passed"
