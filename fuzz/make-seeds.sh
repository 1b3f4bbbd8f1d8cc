#!/usr/bin/env bash
# Writes a small seed corpus for each fuzz target into DIR/<target>/.
#   usage: fuzz/make-seeds.sh DIR
set -euo pipefail
out=${1:?usage: make-seeds.sh DIR}
mkdir -p "$out"/{walker_fuzz,name_fuzz,split_fuzz,extract_fuzz,escape_fuzz,command_line_fuzz,selection_fuzz,library_fuzz}

u32() {  # the four bytes of $2, big-endian (be) or little-endian (le)
  local order=$1 value=$2 i
  local -a b=($(((value >> 24) & 255)) $(((value >> 16) & 255)) $(((value >> 8) & 255)) $((value & 255)))
  [[ $order == le ]] && b=("${b[3]}" "${b[2]}" "${b[1]}" "${b[0]}")
  for i in "${b[@]}"; do printf "\\$(printf %03o "$i")"; done
}
slot() { u32 be "$1"; printf '%s' "$2"; head -c $((12 - ${#2})) /dev/zero; }
pad_to() { local have=$1 want=$2; head -c $((want - have)) /dev/zero; }

container() {  # the Overview's road, a refused name, a wrap, a long directory
  case $1 in
    road) { slot 0 A.TXT; slot 1 B.BIN; slot 3 ''; pad_to 48 512; head -c 48 /dev/urandom | tr -c 'a-z' 'x'; } ;;
    refused) { slot 0 OK; slot 1 'a/b'; slot 2 '..'; slot 3 ''; pad_to 64 512; printf '%048d' 7; } ;;
    wrap) { slot $((0x80000000)) W; slot $((0x80000002)) ''; pad_to 32 512; printf '%032d' 1; } ;;
    utf8) { printf '\0\0\0\0\303\251t\303\251'; head -c 7 /dev/zero; slot 1 ''; pad_to 32 512; printf '%016d' 2; } ;;
    long) { for i in $(seq 0 39); do slot $((41 + i)) "m$i"; done; slot 81 ''; pad_to 656 1168; printf '%0640d' 3; } ;;
    bad51) { slot 0 A; slot 9 ''; pad_to 32 512; printf '%016d' 4; } ;;
  esac
}

for seed in road refused wrap utf8 long bad51; do
  container "$seed" >"$out/walker_fuzz/$seed"
  cp "$out/walker_fuzz/$seed" "$out/extract_fuzz/$seed"
  cp "$out/walker_fuzz/$seed" "$out/library_fuzz/$seed"
done
printf '' >"$out/walker_fuzz/empty"
printf 'ABCD' >"$out/walker_fuzz/short"

printf 'A.TXT\0\0\0\0\0\0\0\0' >"$out/name_fuzz/plain"
printf 'ABCDEFGHIJKL\001' >"$out/name_fuzz/thirteen"
printf '\303\251t\303\251\0\0\0\0\0\0\0\0\0' >"$out/name_fuzz/utf8"
printf 'ab\355\240\200\0\0\0\0\0\0\0\0' >"$out/name_fuzz/surrogate"
printf '..\0\0\0\0\0\0\0\0\0\0\0' >"$out/name_fuzz/dotdot"
printf 'a/b:c\\\0\0\0\0\0\0\0' >"$out/name_fuzz/separators"

{ printf '\001\054LENINDEX'; u32 le 100; u32 le 250; u32 le 250; } >"$out/split_fuzz/example"
{ printf '\000\020HEADER..'; u32 le 8; u32 le 4; u32 le 4294967295; printf 'x'; } >"$out/split_fuzz/bad"
printf '\000\000short' >"$out/split_fuzz/short"
printf 'a\\b\tc\303\251\302\205\377' >"$out/escape_fuzz/mixed"
printf '"quoted"\001\177' >"$out/escape_fuzz/quotes"

printf 'extract\0-kvCout\0--dir=x\0c.tvk\0--\0-x' >"$out/command_line_fuzz/bundled"
printf -- '--mem\0A\0-T\0-\0--skip\0-o\0allow_other,ro\0m' >"$out/command_line_fuzz/values"
printf '*.TXT\0[!a-c]?\0\\*\0A.TXT\0b1\0*' >"$out/selection_fuzz/patterns"
printf '[]a]\0[^x-z]*\0]\0a\0y\0' >"$out/selection_fuzz/sets"
