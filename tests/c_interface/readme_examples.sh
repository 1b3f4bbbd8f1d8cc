#!/usr/bin/env bash
# The README's C and Python examples of "From programs", as written there:
# each is run beside a copy of the sample container and must print what the
# README shows after it.
#   usage: readme_examples.sh README INCLUDE_DIR LIBRARY_DIR SAMPLE C_COMPILER [PYTHON PYTHONPATH]
# INCLUDE_DIR "pkg-config": an installed library, as a user builds against
# it (pkg-config --cflags --libs tarvok) and runs the program (LIBRARY_DIR,
# where not empty, on LD_LIBRARY_PATH for the C program only), and an
# installed module, imported as it is.
set -euo pipefail
readme=$1 include=$2 libdir=$3 sample=$4 cc=$5 python=${6:-} pythonpath=${7:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$sample" "$work/sample.tvk"

# The blocks of the section, in order: python, its output, c, its output.
python3 - "$readme" "$work" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
section = text[text.index("\n## From programs\n"):]
section = section[:section.index("\n## ", 1)]
blocks = re.findall(r"```(\w*)\n(.*?)```", section, re.S)
kinds = [kind for kind, _ in blocks]
if kinds[:4] != ["python", "", "c", ""]:
    sys.exit(f"From programs: expected python, output, c, output blocks, found {kinds}")
for name, (_, body) in zip(["example.py", "python.out", "example.c", "c.out"], blocks):
    open(f"{sys.argv[2]}/{name}", "w", encoding="utf-8").write(body)
PY
cd "$work"
if [[ $include == pkg-config ]]; then
  # shellcheck disable=SC2046 # pkg-config's words, as a user writes them
  "$cc" -std=c99 -Wall -Wextra -Werror -o example example.c $(pkg-config --cflags --libs tarvok)
  LD_LIBRARY_PATH=$libdir timeout 60 ./example > c.got
else
  "$cc" -std=c99 -Wall -Wextra -Werror -o example example.c -I"$include" -L"$libdir" -ltarvok -Wl,-rpath,"$libdir"
  timeout 60 ./example > c.got
fi
diff -u c.out c.got
if [[ -n "$python" && $include == pkg-config ]]; then
  env -u PYTHONPATH -u LD_LIBRARY_PATH timeout 60 "$python" example.py > python.got
  diff -u python.out python.got
  [[ -f out/HELLO.TXT && -f out/NOTES.TXT && -f out/EMPTY.BIN ]]
elif [[ -n "$python" ]]; then
  PYTHONPATH=$pythonpath LD_LIBRARY_PATH=$libdir timeout 60 "$python" example.py > python.got
  diff -u python.out python.got
  [[ -f out/HELLO.TXT && -f out/NOTES.TXT && -f out/EMPTY.BIN ]]
fi
echo "readme examples: as shown"
