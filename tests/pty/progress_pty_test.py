#!/usr/bin/env python3
"""vok --progress on a terminal: standard error a pty, the line redrawn in
place (a carriage return before it, the rest of the line cleared after it)
and ended with a line break once the command is done; standard output keeps
none of it.

usage: progress_pty_test.py VOK_BINARY
"""

import os
import pty
import re
import select
import shutil
import sys
import tempfile

LINE = re.compile(rb"vok: (\d+)% (\d+) of 40 members, \d+\.\d MB of 2\.6 MB, \d+\.\d MB/s(, \d+ s left)?")


def main():
    vok = os.path.abspath(sys.argv[1])
    directory = tempfile.mkdtemp()
    try:
        files = []
        for i in range(40):
            name = f"f{i}"
            with open(os.path.join(directory, name), "wb") as out:
                out.write(bytes(16 * 4096))
            files.append(name)
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(directory)
            os.execv(vok, [vok, "pack", "--progress", "-o", "p.tvk", *files])
        seen = b""
        while True:
            ready, _, _ = select.select([fd], [], [], 30)
            if not ready:
                break
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        _, status = os.waitpid(pid, 0)
        problems = []
        if os.waitstatus_to_exitcode(status) != 0:
            problems.append(f"status {status}")
        # The terminal turns the closing line break into CR LF.
        draws = seen.removesuffix(b"\r\n").split(b"\r")[1:]
        if not draws:
            problems.append(f"no line drawn in place: {seen!r}")
        for draw in draws:
            if not draw.endswith(b"\x1b[K") or not LINE.fullmatch(draw[:-3]):
                problems.append(f"a drawing that is not the progress line: {draw!r}")
        if not seen.endswith(b"\x1b[K\r\n") or not draws or b"vok: 100% 40 of 40 members" not in draws[-1]:
            problems.append(f"the last line is not the whole, ended: {seen[-120:]!r}")
    finally:
        shutil.rmtree(directory)
    for problem in problems:
        print(problem)
    print("progress on a pty: " + ("FAILED" if problems else "drawn in place and ended"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
