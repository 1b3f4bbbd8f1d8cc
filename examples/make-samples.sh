#!/usr/bin/env bash
# Makes the sample inputs shipped beside this script:
#   sample.tvk              a container of three members
#   sample.dat, sample.len  a blob and its split index of three pieces
# Run it again to regenerate them; the output is always the same.
set -euo pipefail
cd "$(dirname "$0")"

# Writes the four bytes of $1, most (be) or least (le) significant first.
u32() {
  local order=$1 value=$2 i
  local -a bytes=($(((value >> 24) & 255)) $(((value >> 16) & 255)) $(((value >> 8) & 255)) $((value & 255)))
  [[ $order == le ]] && bytes=("${bytes[3]}" "${bytes[2]}" "${bytes[1]}" "${bytes[0]}")
  for i in "${bytes[@]}"; do printf "\\$(printf %03o "$i")"; done
}

# Writes $2 bytes of NUL.
zeros() { head -c "$1" /dev/zero; }

# A directory slot: offset in paragraphs, then a name of up to 12 bytes.
slot() { u32 be "$1"; printf '%s' "$2"; zeros $((12 - ${#2})); }


{
  slot 0 HELLO.TXT
  slot 2 NOTES.TXT
  slot 5 EMPTY.BIN      # an empty member: it starts and ends at paragraph 5
  slot 5 ''             # the terminator: a NUL first name byte; its offset ends EMPTY.BIN
  zeros $((512 - 4 * 16))
  printf '%-31s\n' 'Hello from a tarvok container.'     # 32 bytes: 2 paragraphs
  printf '%-47s\n' 'Members lie back to back, 16-byte aligned.'  # 48 bytes: 3 paragraphs
  printf 'tail bytes after the last member are ignored\n'
} >sample.tvk

{
  printf 'Piece one. '            # 11 bytes
  printf 'Piece two is longer. '  # 21 bytes
  printf 'Left over.\n'           # not part of any piece
} >sample.dat
{
  printf 'LENSPLIT'               # 8 header bytes, not interpreted
  u32 le 11
  u32 le 32
  u32 le 32                       # an empty third piece
} >sample.len
