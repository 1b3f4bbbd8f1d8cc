#!/usr/bin/env python3
"""Rewrites a ZIP so that its bytes depend only on what it holds: entries
sorted by name, every time the one given (seconds since the epoch, UTC),
mode 0644, no extra fields, deflated at level 9.
  usage: tools/normalize-zip.py ZIP EPOCH"""
import os
import sys
import time
import zipfile

if len(sys.argv) != 3 or not sys.argv[2].isdigit():
    sys.exit('usage: tools/normalize-zip.py ZIP EPOCH (seconds since 1970)')
path, epoch = sys.argv[1], int(sys.argv[2])
stamp = time.gmtime(max(epoch, 315532800))[:6]  # ZIP times begin in 1980
with zipfile.ZipFile(path) as source:
    entries = [(info.filename, source.read(info)) for info in source.infolist()]
temporary = path + '.normal'
with zipfile.ZipFile(temporary, 'w') as target:
    for name, data in sorted(entries):
        info = zipfile.ZipInfo(name, date_time=stamp)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 3  # Unix, so that the mode below is read
        info.external_attr = 0o100644 << 16
        target.writestr(info, data, compresslevel=9)
os.replace(temporary, path)
