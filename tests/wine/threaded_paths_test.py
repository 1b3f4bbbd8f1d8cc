#!/usr/bin/env python3
"""The Windows programs' copying threads under Wine, against the Linux
programs and against one thread of the same build:

- a blob of 1,000 pieces whose base lies outside the working directory (a
  relative base in a subdirectory, an absolute one, one whose path is longer
  than 260 characters): every piece lands beside its base, and lensplit
  prints what the Linux lensplit prints;
- a container of 1,000 members with a dangling symbolic link (made on the
  Unix side) in the way of a middle or a late member: refused and left, and
  the container ends there, as on Linux, for tarvok and vok extract;
- random containers and blobs: the threaded run (copy_threads.exe with
  workers) leaves what the one-thread run leaves, and prints it.

usage: threaded_paths_test.py WINDOWS_BUILD LINUX_BUILD [RANDOM_CASES]
"""

import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.abspath(os.path.join(HERE, "..", "..", "tools", "wine-run.sh"))
TIMEOUT = 300


def run(args, cwd):
    done = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    return done.returncode, done.stdout.replace(b"\r\n", b"\n")


def wine(program, args, cwd):
    return run([WINE_RUN, program] + args, cwd)


def snapshot(directory):
    """Every name below `directory`: a file's bytes, a link's target."""
    found = {}
    for root, dirs, names in os.walk(directory):
        for name in names + [d for d in dirs if os.path.islink(os.path.join(root, d))]:
            path = os.path.join(root, name)
            relative = os.path.relpath(path, directory)
            if os.path.islink(path):
                found[relative] = ("link", os.readlink(path))
            else:
                with open(path, "rb") as file:
                    found[relative] = ("file", file.read())
    return found


def container(members):
    """A container of (name, bytes) members, each a whole number of 16-byte
    paragraphs: a directory of 16-byte slots (a 32-bit big-endian offset in
    paragraphs from byte 512, then the name in 12 bytes), a terminator slot
    with the end, and the data from byte 512 on, after the directory."""
    first = max(0, -(-(16 * len(members) + 5 - 512) // 16))
    directory = b""
    data = b"\0" * (16 * first)
    offset = first
    for name, body in members:
        directory += struct.pack(">I", offset) + name.encode().ljust(12, b"\0")
        offset += len(body) // 16
        data += body
    directory += struct.pack(">I", offset) + b"\0"
    out = bytearray(max(512 + len(data), len(directory)))
    out[512:512 + len(data)] = data
    out[:len(directory)] = directory
    return bytes(out)


def pack(members, into):
    with open(into, "wb") as file:
        file.write(container(members))


def blob(directory, base, ends, data):
    os.makedirs(os.path.join(directory, os.path.dirname(base)), exist_ok=True)
    with open(os.path.join(directory, base + ".dat"), "wb") as file:
        file.write(data)
    with open(os.path.join(directory, base + ".len"), "wb") as file:
        file.write(b"LENSPLIT" + b"".join(struct.pack("<I", end) for end in ends))


failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what, flush=True)


def pieces_beside_their_base(windows, linux, work):
    ends = [(i + 1) * 1000 for i in range(1000)]
    data = random.Random(1).randbytes(1000 * 1000)
    long_dir = os.path.join(*(["d" * 60] * 5))
    for label, base in (("relative", "sub/B"), ("absolute", None), ("long", os.path.join(long_dir, "B"))):
        for platform in ("linux", "windows"):
            place = os.path.join(work, label, platform)
            shown = base if base is not None else os.path.join(place, "abs", "B")
            blob(place, shown if base is not None else os.path.relpath(shown, place), ends, data)
        linux_status, linux_out = run([os.path.join(linux, "split", "lensplit"),
                                       base or os.path.join(work, label, "linux", "abs", "B")],
                                      os.path.join(work, label, "linux"))
        status, out = wine(os.path.join(windows, "split", "lensplit.exe"),
                           [base or os.path.join(work, label, "windows", "abs", "B")],
                           os.path.join(work, label, "windows"))
        expect(status == linux_status == 0, f"lensplit {label}: status {status}")
        if base is not None:
            expect(out == linux_out, f"lensplit {label}: what it prints")
        expect(snapshot(os.path.join(work, label, "windows")) == snapshot(os.path.join(work, label, "linux")),
               f"lensplit {label}: the pieces beside their base, none elsewhere")


def links_in_the_way(windows, linux, work):
    members = [(f"m{i}", bytes([i % 251]) * (16 * (1 + i % 7))) for i in range(1000)]
    made = os.path.join(work, "links")
    os.makedirs(made)
    pack(members, os.path.join(made, "c.tvk"))
    for at in ("m500", "m998", "m999"):
        outcomes = {}
        for platform in ("linux", "windows", "vok"):
            place = os.path.join(work, "links-" + at, platform)
            os.makedirs(place)
            shutil.copy(os.path.join(made, "c.tvk"), place)
            os.symlink("nowhere", os.path.join(place, at))
            if platform == "linux":
                outcomes[platform] = run([os.path.join(linux, "extract", "tarvok"), "c.tvk"], place)
            elif platform == "windows":
                outcomes[platform] = wine(os.path.join(windows, "extract", "tarvok.exe"), ["c.tvk"], place)
            else:
                outcomes[platform] = wine(os.path.join(windows, "vok", "vok.exe"), ["extract", "c.tvk"], place)
            link = os.path.join(place, at)
            expect(os.path.islink(link) and os.readlink(link) == "nowhere", f"{platform}: the link at {at} is left")
        expect(outcomes["windows"] == outcomes["linux"], f"tarvok, a link at {at}: what it prints and its status")
        linux_files = snapshot(os.path.join(work, "links-" + at, "linux"))
        expect(snapshot(os.path.join(work, "links-" + at, "windows")) == linux_files,
               f"tarvok, a link at {at}: the files left")
        expect(outcomes["vok"][0] == 1, f"vok extract, a link at {at}: status {outcomes['vok'][0]}")


def random_members(rng):
    count = rng.choice([400, 600, 1000])
    names = [f"m{i}" for i in range(count)]
    for i in rng.sample(range(count), count // 20):
        names[i] = f"dup{rng.randrange(8)}"
    return [(name, rng.randbytes(16 * rng.randrange(0, 6))) for name in names]


def random_cases(windows, linux, work, cases):
    copy_threads = os.path.join(windows, "tests", "copy_threads.exe")
    rng = random.Random(45)
    for case in range(cases):
        kind = "container" if case % 2 == 0 else "blob"
        place = os.path.join(work, f"random{case}")
        os.makedirs(place)
        if kind == "container":
            pack(random_members(rng), os.path.join(place, "c.tvk"))
            if rng.random() < 0.3:  # cut short: the walk or a copy fails part-way
                size = os.path.getsize(os.path.join(place, "c.tvk"))
                os.truncate(os.path.join(place, "c.tvk"), rng.randrange(size // 2, size))
            args = ["tarvok", "c.tvk"]
        else:
            count = rng.choice([400, 1000])
            sizes = [rng.randrange(0, 3000) for _ in range(count)]
            ends = []
            total = 0
            for size in sizes:
                total += size
                ends.append(total)
            if rng.random() < 0.3:  # an entry past the blob's end
                ends[rng.randrange(count)] = total + 1
            base = "sub/B" if rng.random() < 0.5 else "B"
            blob(place, base, ends, rng.randbytes(total))
            args = ["lensplit", base]
        names_before = []
        if rng.random() < 0.5:  # files there before, to be replaced in their turn
            names_before = [f"m{rng.randrange(400)}" for _ in range(5)] if kind == "container" else \
                           [f"{args[1]}.{rng.randrange(400):03d}" for _ in range(5)]
        left = {}
        said = {}
        for workers in ("0", "3"):
            run_place = os.path.join(place, workers)
            os.makedirs(run_place)
            for name in os.listdir(place):
                path = os.path.join(place, name)
                if os.path.isfile(path):
                    shutil.copy(path, run_place)
                elif name == "sub":
                    shutil.copytree(path, os.path.join(run_place, "sub"))
            for name in names_before:
                os.makedirs(os.path.dirname(os.path.join(run_place, name)), exist_ok=True)
                with open(os.path.join(run_place, name), "wb") as file:
                    file.write(b"before")
            said[workers] = wine(copy_threads, [args[0], workers] + args[1:], run_place)
            left[workers] = snapshot(run_place)
        expect(said["3"] == said["0"], f"random {kind} {case}: threads print what one thread prints")
        expect(left["3"] == left["0"], f"random {kind} {case}: threads leave what one thread leaves")
        shutil.rmtree(place)


def main():
    windows, linux = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    cases = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    work = tempfile.mkdtemp(prefix="threaded-paths-")
    try:
        pieces_beside_their_base(windows, linux, work)
        links_in_the_way(windows, linux, work)
        random_cases(windows, linux, work, cases)
    finally:
        shutil.rmtree(work)
    if failures:
        print(f"{len(failures)} failed")
        return 1
    print("threaded paths: all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
