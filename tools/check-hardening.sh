#!/usr/bin/env bash
# Checks that every program of each build tree given is hardened as a
# distribution builds it. Linux (ELF): a position-independent executable,
# GNU_RELRO and BIND_NOW, __stack_chk_fail referenced, and a fortified call
# (a *_chk function or __open_2) where it calls any function that
# _FORTIFY_SOURCE guards. Windows (PE): the DLL characteristics DYNAMIC_BASE
# and NX_COMPAT, and HIGH_ENTROPY_VA on x86_64.
#   usage: tools/check-hardening.sh BUILD_DIR...    (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
(($#)) || set -- build/release
failed=0
fail() { echo "$1"; failed=1; }

check_elf() {
  local program=$1 imports
  readelf -hW "$program" | grep -q 'Type:.*DYN' || fail "$program: not a position-independent executable"
  readelf -lW "$program" | grep -q GNU_RELRO || fail "$program: no GNU_RELRO segment"
  readelf -dW "$program" | grep -Eq 'BIND_NOW|FLAGS.*NOW' || fail "$program: not bound now (-z now)"
  imports=$(readelf --dyn-syms -W "$program" | awk '$7 == "UND" {sub(/@.*/, "", $8); print $8}')
  grep -qx __stack_chk_fail <<<"$imports" || fail "$program: no stack protector (__stack_chk_fail)"
  if grep -Eqx 'memcpy|memmove|memset|read|pread|open|sprintf|snprintf|strcpy|fgets' <<<"$imports" &&
     ! grep -Eq '_chk$|^__open(64)?_2$' <<<"$imports"; then
    fail "$program: calls guarded functions, none fortified (_FORTIFY_SOURCE)"
  fi
}

check_pe() {
  local program=$1
  python3 - "$program" <<'PY' || failed=1
import struct, sys
path = sys.argv[1]
data = open(path, 'rb').read()
pe = struct.unpack_from('<I', data, 0x3C)[0]
magic = struct.unpack_from('<H', data, pe + 24)[0]  # 0x10b PE32, 0x20b PE32+
flags = struct.unpack_from('<H', data, pe + 24 + 70)[0]
wanted = {'DYNAMIC_BASE': 0x40, 'NX_COMPAT': 0x100}
if magic == 0x20b:
    wanted['HIGH_ENTROPY_VA'] = 0x20
missing = [name for name, bit in wanted.items() if not flags & bit]
if missing:
    sys.exit('%s: DLL characteristics lack %s' % (path, ', '.join(missing)))
PY
}

for build in "$@"; do
  mapfile -t programs <"$build/programs.txt"
  for name in "${programs[@]}"; do
    program=$(find "$build" -maxdepth 2 -type f \( -name "$name" -o -name "$name.exe" \) | head -1)
    [[ -n $program ]] || { fail "$build: no built program $name"; continue; }
    case $(file -b "$program") in
      ELF*) check_elf "$program" ;;
      PE*) check_pe "$program" ;;
      *) fail "$program: neither ELF nor PE" ;;
    esac
  done
done
((failed == 0)) || exit 1
echo "hardening: every program passed ($*)"
