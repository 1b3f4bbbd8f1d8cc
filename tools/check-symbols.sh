#!/usr/bin/env bash
# The calls that libtarvok.so exports, against the list kept beside its
# sources (lib/capi/symbols.txt): a call added or lost is a change of the
# library's interface, made on purpose in both places.
#   usage: tools/check-symbols.sh LIBRARY LIST
set -euo pipefail
library=$1 list=$2
exported=$(nm -D --defined-only "$library" | awk '$2 != "A" { print $3 }' | sed 's/@.*//' | sort)
if ! diff -u "$list" <(printf '%s\n' "$exported"); then
  echo "check-symbols: $library exports other symbols than $list" >&2
  exit 1
fi
# Each under the interface's version, and nothing of the C++ runtime.
if nm -D --defined-only "$library" | awk '$2 != "A"' | grep -v '@@TARVOK_0$'; then
  echo "check-symbols: symbols above lack the version TARVOK_0" >&2
  exit 1
fi
echo "check-symbols: $(wc -l < "$list") symbols, as listed"
