#!/usr/bin/env bash
# clang-tidy (with .clang-tidy) and cppcheck over the programs' and fuzz
# targets' sources; fails on any finding.
#   usage: tools/static-analysis.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# The fuzz preset's compile database covers every source, fuzz targets too.
[[ -f build/fuzz/compile_commands.json ]] || cmake --preset fuzz >/dev/null
# The Win32 sources are left to the Windows builds, which compile them with
# every warning as an error; clang-tidy here has no Windows headers.
# The Python module is built against the interpreter's headers, which the
# fuzz build leaves out: it is analysed last, with the release build's flags.
sources=$(find common extract split lib vok fuzz -name '*.cpp' ! -name '*_win32.cpp' ! -path 'lib/python/*' | sort)

echo "== clang-tidy"
# shellcheck disable=SC2086
printf '%s\n' $sources | xargs -P "$(nproc)" -n 1 clang-tidy -p build/fuzz --quiet \
  2> >(grep -v -E '^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings' >&2)

echo "== cppcheck"
cppcheck --enable=warning,style,performance,portability --std=c++20 --inline-suppr \
  --error-exitcode=1 --quiet -I common -I extract -I split -I lib -I include -I vok -I vok/mount $sources
echo "== the Python module, with the interpreter's headers (the release build's flags)"
if grep -q 'lib/python/tarvok_module.cpp' build/release/compile_commands.json 2>/dev/null; then
  clang-tidy -p build/release --quiet lib/python/tarvok_module.cpp \
    2> >(grep -v -E '^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings' >&2)
  python_include=$(sed -n 's/^_\{0,1\}Python3_INCLUDE_DIR:[A-Z]*=//p' build/release/CMakeCache.txt | head -1)
  cppcheck --enable=warning,style,performance,portability --std=c++20 --inline-suppr \
    --error-exitcode=1 --quiet --suppress=missingIncludeSystem --suppress=toomanyconfigs \
    -I common -I extract -I split -I lib -I include -I "$python_include" lib/python/tarvok_module.cpp
else
  echo "the release build has no Python module (no python3-dev): not analysed"
fi
echo "static analysis: clean"
