#!/usr/bin/env bash
# The README's C and Python examples of "From programs", as written there:
# each is run beside a copy of the sample container and must print what the
# README shows after it.
#   usage: readme_examples.sh README INCLUDE_DIR LIBRARY_DIR SAMPLE C_COMPILER [PYTHON PYTHONPATH]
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
"$cc" -std=c99 -Wall -Wextra -Werror -o example example.c -I"$include" -L"$libdir" -ltarvok -Wl,-rpath,"$libdir"
timeout 60 ./example > c.got
diff -u c.out c.got
if [[ -n "$python" ]]; then
  PYTHONPATH=$pythonpath LD_LIBRARY_PATH=$libdir timeout 60 "$python" example.py > python.got
  diff -u python.out python.got
  [[ -f out/HELLO.TXT && -f out/NOTES.TXT && -f out/EMPTY.BIN ]]
fi
echo "readme examples: as shown"
