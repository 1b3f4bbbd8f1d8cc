#!/usr/bin/env python3
"""Ctrl+C under Wine: SIGINT to an i686 program at a random moment of its run.

tarvok and lensplit with files in the way and threads on, vok pack -o and
vok blob pack of a large sparse input. Whatever the moment: no temporary is
left (neither a replaced file's nor vok's), no file made ahead is left, the
files are what one thread leaves at some moment after the last reported line
(the member under way maybe short), and the report holds whole lines only.

usage: console_stop_test.py WINDOWS_BUILD [ROUNDS]
"""

import os
import random
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TIMEOUT = 120  # seconds for one run, Wine's start included


def pattern(size, seed):
    rng = random.Random(seed)
    return rng.randbytes(size)


def wine(program, args, cwd, stdout):
    env = dict(os.environ, WINEDEBUG="-all", LANG="C.UTF-8")
    return subprocess.Popen(["wine", str(program), *args], cwd=cwd, stdout=stdout,
                            stderr=subprocess.DEVNULL, env=env, start_new_session=True)


def run_stopped(program, args, cwd, delay, cue=None):
    """Runs the program, sends SIGINT after `delay` s (none if None),
    counted from when `cue(cwd)` first holds where a cue is given; its
    status and report."""
    report = Path(cwd) / ".." / "report.out"
    with open(report, "wb") as out:
        process = wine(program, args, cwd, out)
        if cue is not None:
            deadline = time.monotonic() + TIMEOUT
            while process.poll() is None and not cue(cwd) and time.monotonic() < deadline:
                time.sleep(0.005)
        try:
            process.wait(timeout=delay if delay is not None else TIMEOUT)
        except subprocess.TimeoutExpired:
            process.send_signal(signal.SIGINT)
        try:
            status = process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            raise AssertionError(f"{program.name} did not end after its Ctrl+C")
    return status, report.read_bytes()


def files_in(directory):
    return {p.name: p.read_bytes() for p in Path(directory).iterdir() if p.is_file()}


def left_by_one_thread(outputs, before, done, files, inputs):
    """Whether `files` is what one thread leaves with `done` outputs written
    and output `done` under way (maybe short)."""
    expected = dict(before)
    for name, data in outputs[:done]:
        expected[name] = data
    busy = outputs[done] if done < len(outputs) else None
    for name, data in files.items():
        if name in inputs:
            continue
        if busy and name == busy[0] and busy[1].startswith(data):
            continue
        if expected.get(name) != data:
            return False
    return all(name in files or (busy and name == busy[0]) for name in expected)


def check_round(outputs, before, files, report, line_start, inputs):
    problems = []
    if report and not report.endswith(b"\n"):
        problems.append("the report ends inside a line")
    temporaries = [name for name in files if name.endswith(".tmp")]
    if temporaries:
        problems.append(f"temporaries left: {temporaries[:3]}")
    lines = sum(1 for line in report.split(b"\n") if line.startswith(line_start))
    if not any(left_by_one_thread(outputs, before, done, files, inputs)
               for done in range(max(lines - 1, 0), len(outputs) + 1)):
        expected = dict(before)
        expected.update(outputs[:lines])
        wrong = [name for name, data in expected.items() if files.get(name) != data]
        extra = [name for name in files if name not in expected and name not in inputs]
        problems.append(f"{len(files)} files after {lines} report lines are no state of one "
                        f"thread: {len(wrong)} reported differ ({wrong[:3]}), "
                        f"{len(extra)} not reported ({extra[:3]})")
    return problems


def extraction_case(windows, seed):
    rng = random.Random(seed)
    members = [(f"m{i}", pattern(16 * rng.randrange(1, 4096), i)) for i in range(1500)]
    # Slots of a big-endian paragraph offset (from byte 512) and a 12-byte
    # name; a directory over 32 slots runs into the data area, which then
    # begins after it.
    slots = len(members) + 1
    header = bytearray(max(512, 16 * slots))
    paragraph = max(0, slots - 32)
    body = bytearray()
    for i, (name, data) in enumerate(members):
        header[16 * i:16 * i + 4] = paragraph.to_bytes(4, "big")
        header[16 * i + 4:16 * i + 4 + len(name)] = name.encode()
        body += data
        paragraph += len(data) // 16
    header[16 * len(members):16 * len(members) + 4] = paragraph.to_bytes(4, "big")
    before = {members[i][0]: b"in the way" for i in (3, 400, 900, 1400)}
    inputs = {"c.tvk": bytes(header + body)}
    return windows / "extract" / "tarvok.exe", ["c.tvk"], members, before, inputs, b"name : "


def split_case(windows, seed):
    rng = random.Random(seed)
    pieces, blob, index = [], bytearray(), bytearray(b"LENINDEX")
    for i in range(1500):
        data = pattern(rng.randrange(0, 100000), i)
        pieces.append((f"B.{i:03d}", data))
        blob += data
        index += len(blob).to_bytes(4, "little")
    before = {pieces[i][0]: b"in the way" for i in (3, 400, 900, 1400)}
    inputs = {"B.dat": bytes(blob), "B.len": bytes(index)}
    return windows / "split" / "lensplit.exe", ["B"], pieces, before, inputs, b"B."


def duration(prepare, program, args):
    """How long a whole run takes, Wine's start included."""
    with tempfile.TemporaryDirectory() as top:
        work = Path(top) / "w"
        work.mkdir()
        prepare(work)
        began = time.monotonic()
        run_stopped(program, args, work, None)
        return time.monotonic() - began


def moment(rng, started, whole):
    """A random moment of a run, after Wine has started the program."""
    return started + rng.uniform(0.0, 0.9) * max(whole - started, 0.1)


def stopped_rounds(name, program, args, prepare, judge, rounds, rng, started, cue=None):
    """Runs `program` `rounds` times in a fresh directory that `prepare`
    fills, each stopped at a random moment (within its first quarter second
    of writing once `cue` holds, where one is given); `judge(work, status,
    report)` gives what is wrong with what one run left."""
    problems = []
    whole = duration(prepare, program, args)
    stopped = 0
    for round_number in range(rounds):
        with tempfile.TemporaryDirectory() as top:
            work = Path(top) / "w"
            work.mkdir()
            prepare(work)
            delay = rng.uniform(0.0, 0.25) if cue is not None else moment(rng, started, whole)
            status, report = run_stopped(program, args, work, delay, cue)
            stopped += status != 0
            problems += [f"{name} round {round_number} (status {status}): {problem}"
                         for problem in judge(work, status, report)]
    if stopped < rounds // 4:
        problems.append(f"{name}: only {stopped} of {rounds} runs were stopped part-way")
    return problems


def stop_table(name, make_case, windows, rounds, rng, started):
    program, args, outputs, before, inputs, line_start = make_case(windows, 20261226)

    def prepare(work):
        for file, data in {**inputs, **before}.items():
            (work / file).write_bytes(data)

    def judge(work, _status, report):
        return check_round(outputs, before, files_in(work), report, line_start, set(inputs))

    return stopped_rounds(name, program, args, prepare, judge, rounds, rng, started)


def pack_table(name, windows, rounds, rng, started):
    """vok pack -o / blob pack of a 3.9 GiB sparse file: no temporary left, and
    the outputs either absent or whole."""
    args = ["pack", "-o", "out.tvk", "big.bin", "small"] if name == "pack" else \
           ["blob", "pack", "out", "big.bin", "small"]
    written = {"pack": ["big.bin", "out.tvk", "small"],
               "blob pack": ["big.bin", "out.dat", "out.len", "small"]}[name]

    def prepare(work):
        with open(work / "big.bin", "wb") as sparse:
            sparse.truncate(4000 << 20)
        (work / "small").write_bytes(b"0123456789abcdef")

    def judge(work, _status, _report):
        names = sorted(p.name for p in work.iterdir())
        return [] if names in (["big.bin", "small"], written) else [f"left {names}"]

    # A pack of a sparse file is over soon after Wine's start, which varies
    # with the machine's load: the moment is taken once its temporary is there.
    def writing(work):
        return any(p.name.endswith(".tmp") for p in Path(work).iterdir())

    return stopped_rounds(f"vok {name}", windows / "vok" / "vok.exe", args, prepare, judge, rounds,
                          rng, started, writing)


def main():
    windows = Path(sys.argv[1]).resolve()
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    seed = int(time.time())
    print(f"console stops: moments from seed {seed}")
    rng = random.Random(seed)
    started = duration(lambda work: None, windows / "vok" / "vok.exe", ["--version"])
    problems = []
    problems += stop_table("tarvok", extraction_case, windows, rounds, rng, started)
    problems += stop_table("lensplit", split_case, windows, rounds, rng, started)
    problems += pack_table("pack", windows, rounds, rng, started)
    problems += pack_table("blob pack", windows, rounds, rng, started)
    for problem in problems:
        print(problem)
    print("console stops: " + ("FAILED" if problems else "all rounds as one thread leaves them"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
