#!/usr/bin/env python3
"""vok's bash completion as a user meets it: an interactive bash on a pty,
the completion sourced, a command typed with a Tab, then Enter. The member
that the completed name names must be printed: names with a space, a
backslash and a line break, begun bare or inside a quote, in a container
whose path holds a space and is typed quoted.

usage: completion_pty_test.py VOK_BINARY COMPLETION_SCRIPT
"""

import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# tarvok refuses a name that holds a backslash, and ends the container
# there: vok cat then says so of the exact name, which shows that it came
# through whole.
MEMBERS = [("sp ace", b"SPACE-MEMBER-16B"), ("new\nline", b"NEWLINE-MEMBER-X"),
           ("a\\b", b"BACKSLASH-MEMBER")]
EXPECTED = [b"SPACE-MEMBER-16B", b"NEWLINE-MEMBER-X",
            b"a\\\\b: not extracted by tarvok (a refused name at slot 2)"]


def container(members):
    """Slots of a big-endian paragraph offset and a 12-byte name, data from 512."""
    header = bytearray(512)
    paragraph = 0
    for i, (name, data) in enumerate(members):
        header[16 * i:16 * i + 4] = paragraph.to_bytes(4, "big")
        header[16 * i + 4:16 * i + 4 + len(name)] = name.encode()
        paragraph += len(data) // 16
    header[16 * len(members):16 * len(members) + 4] = paragraph.to_bytes(4, "big")
    return bytes(header) + b"".join(data for _, data in members)


class Shell:
    def __init__(self, directory, vok, script):
        env = {"PATH": os.path.dirname(vok) + ":/usr/bin:/bin", "HOME": directory, "TERM": "dumb",
               "PS1": "$ ", "LANG": "C.UTF-8", "INPUTRC": "/dev/null/none"}
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(directory)
            os.execve("/bin/bash", ["bash", "--norc", "--noprofile", "-i"], env)
        self.output = b""
        self.send(f"source '{script}'; bind 'set bell-style none'; echo READY\n")
        self.wait_for(b"READY\r\n")

    def send(self, text):
        os.write(self.fd, text.encode())

    def wait_for(self, marker, seconds=20):
        deadline = time.monotonic() + seconds
        while marker not in self.output:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no {marker!r} in {self.output[-400:]!r}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    self.output += os.read(self.fd, 65536)
                except OSError:
                    break
        return self.output

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def main():
    vok, script = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    directory = tempfile.mkdtemp()
    problems = []
    try:
        os.mkdir(os.path.join(directory, "my dir"))
        with open(os.path.join(directory, "my dir", "weird.tvk"), "wb") as out:
            out.write(container(MEMBERS))
        # Each name begun bare, inside single quotes and inside double quotes.
        rows = [(quote + typed, expected) for typed, expected in zip(["sp", "new", "a"], EXPECTED)
                for quote in ("", "'", '"')]
        for typed, expected in rows:
            for path in ("'my dir/weird.tvk'", "my\\ dir/weird.tvk"):
                shell = Shell(directory, vok, script)
                try:
                    shell.output = b""
                    # The Tab completes the unique name; Enter runs it.
                    shell.send(f"vok cat {path} {typed}\t")
                    time.sleep(0.3)
                    shell.send("\n")
                    # The status after a mark that the typed line does not hold.
                    shell.send('echo "END"-$?\n')
                    seen = shell.wait_for(b"END-")
                    status = b"END-1" if typed.lstrip("'\"") == "a" else b"END-0"
                    if expected not in seen or status not in seen:
                        problems.append(f"{path} {typed}<TAB>: {seen[-300:]!r}")
                finally:
                    shell.close()
    finally:
        shutil.rmtree(directory)
    for problem in problems:
        print(problem)
    print("completion on a pty: " + ("FAILED" if problems else "every name completed and read"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
