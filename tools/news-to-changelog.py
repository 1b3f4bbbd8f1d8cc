#!/usr/bin/env python3
"""Turns the Markdown of a NEWS.md section (on standard input) into the
bullets of a Debian changelog entry: each paragraph or list item becomes
one "  * " item, wrapped at 78 columns, with Markdown's marks dropped."""
import re
import sys
import textwrap

items, current = [], []
for line in sys.stdin.read().splitlines():
    stripped = line.strip()
    if not stripped or stripped.startswith('- '):
        if current:
            items.append(' '.join(current))
        current = [stripped[2:]] if stripped.startswith('- ') else []
    else:
        current.append(stripped)
if current:
    items.append(' '.join(current))
for item in items:
    text = re.sub(r'`([^`]*)`', r'\1', item).replace('**', '')
    print(textwrap.fill(text, width=78, initial_indent='  * ', subsequent_indent='    ',
                        break_on_hyphens=False, break_long_words=False))
