#!/usr/bin/env python3
"""Checks that man pages render as they are written, where the linters see
nothing wrong: each page is rendered to text with mandoc, and it fails when

- the words that open a .Dq, .Pq or .Ql argument are not in the rendering
  as written (a word that is also a macro name, such as No, is taken as the
  macro and vanishes),
- the parentheses of the rendering do not balance,
- a comma of a list renders with no space after it (a ? or ! after a comma
  is closing punctuation to mdoc and sticks to it).

usage: tools/check-man-pages.py PAGE.1...
"""

import re
import subprocess
import sys

QUOTING = {".Dq", ".Pq", ".Ql"}
# mdoc's delimiters, which end the words taken from an argument.
DELIMITERS = set("().,:;?!][")
WORDLIKE = {"No", "At", "Ad", "Ms", "Ta"}


def is_macro(token):
    return re.fullmatch(r"[A-Z][a-z][a-z]?|%[A-Z]", token) is not None


def opening_words(line):
    """The plain words an argument begins with, as they should render."""
    tokens = line.split()[1:]
    words = []
    for position, token in enumerate(tokens):
        if token in DELIMITERS or token.startswith('"'):
            break
        # At the start, a macro name that is also a word (No, At) was meant
        # as the word: there, the macro does nothing.
        if is_macro(token) and not (position == 0 and token in WORDLIKE):
            break
        words.append(token.replace("\\&", "").replace("\\e", "\\").replace("\\-", "-"))
    return words


def normalized(text):
    text = text.replace("\u201c", " ").replace("\u201d", " ").replace("\u2018", " ")
    text = text.replace("\u2019", " ").replace("\u2010", "-")
    return " ".join(text.split())


def check(page):
    problems = []
    rendered = subprocess.run(["mandoc", "-T", "utf8", "-O", "width=1000", page], check=True,
                              capture_output=True, text=True).stdout
    rendered = re.sub(".\b", "", rendered)  # bold and underline
    flat = normalized(rendered)
    with open(page, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            if line.split()[:1] and line.split()[0] in QUOTING:
                words = opening_words(line)
                if words and " ".join(words) not in flat:
                    problems.append(f"{page}:{number}: '{' '.join(words)}' does not render as written")
    if rendered.count("(") != rendered.count(")"):
        problems.append(f"{page}: {rendered.count('(')} '(' against {rendered.count(')')} ')'")
    for match in re.finditer(r"\S*[^\s\d\[],[^\s\d\]]\S*", rendered):
        problems.append(f"{page}: a list without a space after its comma: {match.group(0)}")
    return problems


def main():
    problems = [problem for page in sys.argv[1:] for problem in check(page)]
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
