#!/usr/bin/env python3
"""Times tarvok and lensplit against the floor program and their peers.

  bench/bench.py [--build build/release] [--runs 5] [--tiny] [--skip-disk]
                 [--only small,blob100m,...] [--workers 4,6,8] [--no-counts] [--cold]
                 [--markdown FILE]

Workloads are made by make_workloads.py on tmpfs (/dev/shm) and on the disk
(beside the build). Each round runs every command of a workload once, in the
same order (A B C A B C ...), each into a fresh empty directory made and
removed outside the timed region; one warm-up round comes first. Reported:
median, min and max wall time, peak RSS, and each median's ratio to the
read-whole floor's, to the kernel-copy floor's, to the parallel floor's
(copying threads taking the next output in no order) and to the faster peer's
(GNU tar or bsdtar; split -b). Counts that do not drift on a noisy machine come
last: system calls (strace -c -f) and user-space instructions (callgrind) per
member or piece, from a 1,000-member input minus an empty one.
tarvok and lensplit copy on a few threads beside the walking one; each
workload also times them on one thread (the tests' driver, same build), a
floor that copies on as many threads in no order, and a floor that copies
through a 1 MiB buffer; --workers adds both on other thread counts.
The Python module's rows (--only python) read and extract mixed through it.
mixed-again extracts mixed over its own files (copied in outside the timed
region), with tarvok and with vok extract -k. --cold drops the page cache
before each run (root only) and shows every run: cold runs are bimodal on a
virtual machine.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


MEASURE = None  # build/bench/measure, set in main


def run_once(argv, cwd, statuses=('0',)):
    """Runs argv in cwd through `measure`; returns (seconds, peak RSS in KiB)."""
    p = subprocess.run([MEASURE] + argv, cwd=cwd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True, check=True)
    seconds, rss, status = p.stderr.split('\n')[-2].split()
    if status not in statuses:
        sys.exit('failed (%s): %s\n%s' % (status, ' '.join(argv), p.stderr))
    return float(seconds), int(rss)


def make_dir(root, base_inputs, prefill=None):
    """A fresh output directory; lensplit's inputs are linked into it, since it
    writes its pieces beside them; with `prefill`, that directory's files are
    copied into it (for extraction over earlier files)."""
    d = tempfile.mkdtemp(dir=root)
    for path in base_inputs:
        os.symlink(path, os.path.join(d, 'B' + os.path.splitext(path)[1]))
    if prefill:
        subprocess.run(['cp', '-a', prefill + '/.', d], check=True)
    return d


def copy_threads():
    """The copying threads tarvok and lensplit start: min(8, usable
    processors - 1), usable being those of the affinity mask, capped by the
    control group's CPU quota."""
    usable = len(os.sched_getaffinity(0))
    try:
        group = open('/proc/self/cgroup').read().split('0::', 1)[1].split('\n', 1)[0].rstrip('/')
        while True:
            try:
                quota, period = open('/sys/fs/cgroup%s/cpu.max' % group).read().split()
                if quota != 'max':
                    usable = min(usable, max(1, -(-int(quota) // int(period))))
            except (OSError, ValueError):
                pass
            if not group:
                break
            group = group.rsplit('/', 1)[0]
    except (OSError, IndexError):
        pass
    return 0 if usable <= 1 else min(8, usable - 1)


def workloads(build, data, only, workers=()):
    """(name, size, linked inputs, commands, directory to prefill from) for
    each workload; with `workers`, the programs and the parallel floor also
    on that many copying threads."""
    tarvok = os.path.join(build, 'extract', 'tarvok')
    lensplit = os.path.join(build, 'split', 'lensplit')
    floor = os.path.join(build, 'bench', 'floor')
    # One thread of the same build: the tests' driver with no copying threads.
    one = os.path.join(build, 'tests', 'copy_threads')
    # The parallel floor copies on 4 threads (fewer where fewer copy): the
    # all-jobs threads; --workers adds it on other counts.
    threads = str(max(1, min(4, copy_threads())))
    found = []
    for name, peers in (('small', True), ('mixed', True), ('large', True), ('list100k', False), ('list1m', False)):
        tvk, tar = os.path.join(data, name + '.tvk'), os.path.join(data, name + '.tar')
        commands = [('tarvok', [tarvok, tvk])]
        if os.path.exists(one):
            commands.append(('tarvok, 1 thread', [one, 'tarvok', '0', tvk]))
        commands += [('floor', [floor, 'tarvok', tvk]),
                     ('copy floor', [floor, 'tarvok-copy', tvk]),
                     ('buffer floor', [floor, 'tarvok-buffer', tvk]),
                     ('parallel floor', [floor, 'tarvok-threads', threads, tvk])]
        for n in workers:
            commands += [('tarvok, %d threads' % n, [one, 'tarvok', str(n), tvk]),
                         ('parallel floor, %d threads' % n, [floor, 'tarvok-threads', str(n), tvk])]
        if peers:
            commands += [('GNU tar', ['tar', '--no-same-owner', '-xf', tar]),
                         ('bsdtar', ['bsdtar', '--no-same-owner', '-xf', tar])]
        found.append((name, os.path.getsize(tvk), [], commands, None))
    # mixed extracted again over its own files, by tarvok and by vok extract -k.
    tvk = os.path.join(data, 'mixed.tvk')
    again = os.path.join(data, 'mixed-files')
    if (not only or 'mixed-again' in only) and not os.path.isdir(again):
        os.makedirs(again)
        subprocess.run([tarvok, tvk], cwd=again, stdout=subprocess.DEVNULL, check=True)
    commands = [('tarvok over its files', [tarvok, tvk])]
    if os.path.exists(one):
        commands.append(('tarvok over its files, 1 thread', [one, 'tarvok', '0', tvk]))
    commands.append(('vok extract -k over them', [os.path.join(build, 'vok', 'vok'), 'extract', '-k', tvk]))
    found.append(('mixed-again', os.path.getsize(tvk), [], commands, again))
    for name in ('blob1g', 'blob100m', 'pieces100k', 'pieces1m'):
        base = os.path.join(data, name)
        piece = int.from_bytes(open(base + '.len', 'rb').read()[8:12], 'little')
        commands = [('lensplit', [lensplit, 'B'])]
        if os.path.exists(one):
            commands.append(('lensplit, 1 thread', [one, 'lensplit', '0', 'B']))
        commands += [('floor', [floor, 'lensplit', 'B']),
                     ('copy floor', [floor, 'lensplit-copy', 'B']),
                     ('buffer floor', [floor, 'lensplit-buffer', 'B']),
                     ('parallel floor', [floor, 'lensplit-threads', threads, 'B']),
                     ('split -b', ['split', '-b', str(piece), '-a', '7', '-d', 'B.dat', 'B.'])]
        for n in workers:
            commands += [('lensplit, %d threads' % n, [one, 'lensplit', str(n), 'B']),
                         ('parallel floor, %d threads' % n, [floor, 'lensplit-threads', str(n), 'B'])]
        found.append((name, os.path.getsize(base + '.dat'), [base + '.dat', base + '.len'], commands, None))
    return [w for w in found if not only or w[0] in only]


def drop_caches():
    """Empties the page cache (as root only): for the cold-cache mode."""
    os.sync()
    with open('/proc/sys/vm/drop_caches', 'w') as control:
        control.write('3\n')


def time_workload(name, size, inputs, commands, root, runs, cold=False, prefill=None):
    times = {label: [] for label, _ in commands}
    rss = {label: 0 for label, _ in commands}
    for round_ in range(runs + 1):  # round 0 is the warm-up
        # Each round starts one command further on, so that none always
        # follows the same one.
        shift = round_ % len(commands)
        for label, argv in commands[shift:] + commands[:shift]:
            d = make_dir(root, inputs, prefill)
            if cold:
                drop_caches()
            elapsed, peak = run_once(argv, d, KEPT_STATUSES.get(label, ('0',)))
            os.sync()  # what one run left dirty is not written during the next
            subprocess.run(['rm', '-rf', d], check=True)  # far faster than rmtree for 10^6 files
            if round_ > 0:
                times[label].append(elapsed)
                rss[label] = max(rss[label], peak)
    return times, rss


PEERS = ('GNU tar', 'bsdtar', 'split -b')
# Commands that end with 1 by design: vok extract -k says each file it keeps.
KEPT_STATUSES = {'vok extract -k over them': ('0', '1')}


def table(name, fs, size, commands, times, rss, cold=False):
    floor = statistics.median(times['floor']) if 'floor' in times else None
    copy_floor = statistics.median(times['copy floor']) if 'copy floor' in times else None
    peers = [statistics.median(times[label]) for label, _ in commands if label in PEERS]
    peer = min(peers) if peers else None
    one = [statistics.median(times[label]) for label, _ in commands if label.endswith('1 thread')]
    parallel = statistics.median(times['parallel floor']) if 'parallel floor' in times else None
    rows = []
    for label, _ in commands:
        t = times[label]
        med = statistics.median(t)
        ratio = lambda base: '%.2f' % (med / base) if base else '-'
        row = '| %s | %s | %s | %.3f | %.3f | %.3f | %.1f | %s | %s | %s | %s | %s |' % (
            name, fs, label, med, min(t), max(t), rss[label] / 1024,
            ratio(floor), ratio(copy_floor), ratio(parallel), ratio(peer), ratio(one[0] if one else None))
        if cold:
            row += ' %s |' % ' '.join('%.3f' % x for x in t)
        rows.append(row)
    return rows


def alternating_rows(commands, cwd, runs):
    """Runs each (label, argv) once a round, in turn, after a warm-up round;
    a row of median, min, max and peak RSS for each."""
    times = {label: [] for label, _ in commands}
    peak = {label: 0 for label, _ in commands}
    for round_ in range(runs + 1):
        for label, argv in commands:
            elapsed, rss = run_once(argv, cwd)
            if round_ > 0:
                times[label].append(elapsed)
                peak[label] = max(peak[label], rss)
    return ['| %s | %.3f | %.3f | %.3f | %.1f |' % (
        label, statistics.median(times[label]), min(times[label]), max(times[label]), peak[label] / 1024)
        for label, _ in commands]


def vok_list_rows(build, data, root, runs, tiny):
    """Times `vok list`, `vok list --json`, `vok cat` of one member and
    `vok check` on a container of 10^6 members (targets: cat under 0.1 s and
    4 MiB, check under 0.5 s and 48 MiB)."""
    vok = os.path.join(build, 'vok', 'vok')
    tvk = os.path.join(data, 'list1m.tvk')
    middle = 'm%05d.bin' % ((10**4 if tiny else 10**6) // 2)
    rows = []
    for label, argv in (('vok list', [vok, 'list', tvk]), ('vok list --json', [vok, 'list', '--json', tvk]),
                        ('vok cat (one member)', [vok, 'cat', tvk, middle]),
                        ('vok check', [vok, 'check', tvk])):
        times, peak = [], 0
        for round_ in range(runs + 1):
            elapsed, rss = run_once(argv, root)
            if round_ > 0:
                times.append(elapsed)
                peak = max(peak, rss)
        rows.append('| %s | %.3f | %.3f | %.3f | %.1f |' % (
            label, statistics.median(times), min(times), max(times), peak / 1024))
    return rows + vok_tree_rows(build, tvk, root, runs)


def vok_tree_rows(build, tvk, root, runs):
    """Times `vok diff` of the 10^6 members against their extracted files
    (target: under 48 MiB), and `vok pack` of those files from a -T list and
    by walking their directory (target: under 64 MiB), beside GNU tar -cf -T
    where it is installed."""
    vok = os.path.join(build, 'vok', 'vok')
    tree = tempfile.mkdtemp(dir=root)
    files = os.path.join(tree, 'files')
    os.mkdir(files)
    subprocess.run([os.path.join(build, 'extract', 'tarvok'), tvk], cwd=files,
                   stdout=subprocess.DEVNULL, check=True)
    listing = os.path.join(tree, 'list')
    with open(listing, 'w') as out:
        out.write(''.join(name + '\n' for name in sorted(os.listdir(files))))
    made = os.path.join(tree, 'made.out')
    commands = [('vok diff (every member)', [vok, 'diff', tvk]),
                ('vok pack -T (the extracted files)', [vok, 'pack', '--force', '-o', made, '-T', listing]),
                ('vok pack DIR (the same, one directory)', [vok, 'pack', '--force', '-o', made, '-C', files, '.'])]
    if shutil.which('tar'):
        commands.append(('GNU tar -cf -T (the same list)', ['tar', '-cf', made, '-T', listing]))
    rows = alternating_rows(commands, files, runs)
    shutil.rmtree(tree)
    return rows


def vok_diff_rows(build, data, root, runs):
    """Times `vok diff` of the mixed workload against its extracted files,
    beside `cmp` of the container against a copy of it: both read the same
    number of bytes."""
    vok = os.path.join(build, 'vok', 'vok')
    tarvok = os.path.join(build, 'extract', 'tarvok')
    tvk = os.path.join(data, 'mixed.tvk')
    tree = tempfile.mkdtemp(dir=root)
    subprocess.run([tarvok, tvk], cwd=tree, stdout=subprocess.DEVNULL, check=True)
    copy = os.path.join(root, 'mixed-copy.tvk')
    shutil.copyfile(tvk, copy)
    commands = (('vok diff -C DIR mixed.tvk', [vok, 'diff', '-C', tree, tvk]),
                ('cmp mixed.tvk copy', ['cmp', tvk, copy]))
    rows = alternating_rows(commands, root, runs)
    shutil.rmtree(tree)
    os.remove(copy)
    return rows


READ_EVERY_MEMBER = """
import sys, tarvok
buffer = bytearray(1 << 20)
with tarvok.open(sys.argv[1]) as container:
    for member in container.infolist():
        with container.open(member) as file:
            while file.readinto(buffer):
                pass
"""


def python_rows(build, data, root, runs):
    """The Python module on the mixed workload: every member read through
    Container.open(...).readinto into one reused buffer, beside vok cat of
    every member to a pipe (target: at most 1.25x); extractall beside vok
    extract, each into a fresh directory (target: at most 1.05x); and the
    reader's peak RSS beside that of importing the module alone (target:
    under 8 MiB more)."""
    package = os.path.join(build, 'python')
    if not os.path.isdir(os.path.join(package, 'tarvok')):
        return ['| (the build has no Python module: not measured) | | | | |']
    python = '/usr/bin/python3' if os.path.exists('/usr/bin/python3') else sys.executable
    env = ['env', 'PYTHONPATH=' + package, 'LD_LIBRARY_PATH=' + os.path.join(build, 'lib')]
    vok = os.path.join(build, 'vok', 'vok')
    tvk = os.path.join(data, 'mixed.tvk')
    count = int(subprocess.run([vok, 'list', tvk], capture_output=True, check=True).stdout.count(b'\n'))
    reading = [('vok cat (every member) into a pipe to cat', ['sh', '-c', 'exec "$0" cat --index 0-%d "$1" | cat >/dev/null' % (count - 1),
                                                 vok, tvk]),
               ('Python: open(member).readinto (every member)', env + [python, '-c', READ_EVERY_MEMBER, tvk]),
               ('Python: import tarvok (alone)', env + [python, '-c', 'import tarvok'])]
    rows = alternating_rows(reading, root, runs)
    started = float(rows[-1].split('|')[2])  # the interpreter's start and the import
    extracting = [('vok extract (fresh directory)', [vok, 'extract', tvk]),
                  ('Python: extractall (fresh directory)',
                   env + [python, '-c', 'import sys, tarvok; tarvok.open(sys.argv[1]).extractall(".")', tvk])]
    times = {label: [] for label, _ in extracting}
    peak = {label: 0 for label, _ in extracting}
    for round_ in range(runs + 1):
        for label, argv in extracting:
            directory = make_dir(root, [])
            elapsed, rss = run_once(argv, directory)
            shutil.rmtree(directory)
            if round_ > 0:
                times[label].append(elapsed)
                peak[label] = max(peak[label], rss)
    rows += ['| %s | %.3f | %.3f | %.3f | %.1f |' % (
        label, statistics.median(times[label]), min(times[label]), max(times[label]), peak[label] / 1024)
        for label, _ in extracting]
    vok_median = statistics.median(times['vok extract (fresh directory)'])
    module = statistics.median(times['Python: extractall (fresh directory)']) - started
    rows.append('| Python: extractall less import alone (%.2fx vok extract) | %.3f | | | |' % (
        module / vok_median, module))
    return rows


def mounted(vok, args, point):
    """`vok ARGS -f POINT`, once the mount is up: (process, seconds it took)."""
    return served([vok] + args + ['-f', point], point)


def served(argv, point):
    """A FUSE server `argv` staying in the foreground, once POINT is a mount:
    (process, seconds it took)."""
    started = time.monotonic()
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    while not os.path.ismount(point):
        if process.poll() is not None or time.monotonic() - started > 120:
            process.kill()
            process.wait()
            raise RuntimeError('%s did not mount' % ' '.join(argv))
        time.sleep(0.005)
    return process, time.monotonic() - started


def unmount(process, point):
    """Unmounts, and gives the server's peak RSS in KiB."""
    with open('/proc/%d/status' % process.pid) as status:
        peak = int(re.search(r'VmHWM:\s+(\d+)', status.read()).group(1))
    subprocess.run(['fusermount3', '-u', point], check=True)
    process.wait()
    return peak


def vok_mount_rows(build, data, root, runs):
    """The first read after mounting of the large workload's 128 MiB members
    beside reading the same ranges of the container (target: at least 0.8x
    the speed), and `find -printf '%s %p'` of a 10^6-member mount beside the
    same over its extracted files on tmpfs (target: at most 2x the time;
    the server under 64 MiB)."""
    if not os.path.exists('/dev/fuse') or not shutil.which('fusermount3'):
        return ['| (no /dev/fuse or fusermount3 here: not measured) | | | | |']
    vok = os.path.join(build, 'vok', 'vok')
    tarvok = os.path.join(build, 'extract', 'tarvok')
    reader = os.path.join(build, 'bench', 'read_files')
    large, many = os.path.join(data, 'large.tvk'), os.path.join(data, 'list1m.tvk')
    point = tempfile.mkdtemp(dir=root)
    tree = tempfile.mkdtemp(dir=root)
    subprocess.run([tarvok, many], cwd=tree, stdout=subprocess.DEVNULL, check=True)
    listing = subprocess.run([vok, 'list', large], capture_output=True, text=True, check=True).stdout
    ranges, names = [], []
    for line in listing.split('\n'):
        if line:
            _, offset, size, name = line.split(' ', 3)
            ranges += [offset, size]
            names.append(os.path.join(point, name))
    run_once([reader, large], root)  # the container in the page cache
    # The peer where it is installed: squashfuse over an image of the same
    # files, uncompressed, read through the same names.
    image = None
    if shutil.which('mksquashfs') and shutil.which('squashfuse'):
        files = tempfile.mkdtemp(dir=root)
        subprocess.run([tarvok, large], cwd=files, stdout=subprocess.DEVNULL, check=True)
        image = os.path.join(root, 'large.squashfs')
        subprocess.run(['mksquashfs', files, image, '-noappend', '-noI', '-noD', '-noF', '-noX',
                        '-no-progress', '-quiet'], stdout=subprocess.DEVNULL, check=True)
        shutil.rmtree(files)
        run_once([reader, image], root)
    labels = ('first read through the mount (large)', 'the same ranges of large.tvk',
              'mount of 10^6 members, until up', 'find -printf over the mount (10^6)',
              'find -printf over extracted files (10^6)', 'first read through squashfuse (large)')
    times = {label: [] for label in labels}
    peak = {label: 0 for label in labels}
    out_file = os.path.join(root, 'found.txt')
    for round_ in range(runs + 1):
        process, _ = mounted(vok, ['mount', large], point)
        first = run_once([reader] + names, root)
        peak_large = unmount(process, point)
        direct = run_once([reader, '--ranges', large] + ranges, root)
        process, up = mounted(vok, ['mount', many], point)
        found = run_once(['sh', '-c', 'find "$1" -printf "%s %p\n" > "$2"', 'sh', point, out_file], root)
        peak_many = unmount(process, point)
        plain = run_once(['sh', '-c', 'find "$1" -printf "%s %p\n" > "$2"', 'sh', tree, out_file], root)
        peer = (0.0, 0)
        if image:
            process, _ = served(['squashfuse', '-f', image, point], point)
            peer = run_once([reader] + names, root)
            peer = (peer[0], unmount(process, point))
        if round_ == 0:
            continue
        for label, (seconds, rss) in zip(labels, ((first[0], peak_large), direct, (up, peak_many), found, plain,
                                                 peer)):
            times[label].append(seconds)
            peak[label] = max(peak[label], rss)
    rows = []
    for label in labels if image else labels[:-1]:
        t = times[label]
        rows.append('| %s | %.3f | %.3f | %.3f | %.1f |' % (
            label, statistics.median(t), min(t), max(t), peak[label] / 1024))
    median = {label: statistics.median(times[label]) for label in labels if times[label]}
    rows.append('')
    rows.append('First read through the mount at %.2fx the speed of the container read directly; '
                'find over the mount in %.2fx the time over extracted files. Peak RSS of the '
                'servers (in the rows of the mount): large %.1f MiB, 10^6 members %.1f MiB.' % (
                    median[labels[1]] / median[labels[0]], median[labels[3]] / median[labels[4]],
                    peak[labels[0]] / 1024, peak[labels[2]] / 1024))
    if image:
        rows.append('First read: vok mount / squashfuse = %.2f.' % (median[labels[0]] / median[labels[5]]))
        os.remove(image)
    shutil.rmtree(tree)
    os.rmdir(point)
    os.remove(out_file)
    return rows


def strace_calls(argv, cwd):
    out = os.path.join(cwd, '..', 'strace.txt')
    subprocess.run(['strace', '-f', '-c', '-o', out] + argv, cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # "% time, seconds, usecs/call, calls, [errors,] total"
    total = [l for l in open(out) if l.strip().endswith('total')][-1].split()
    return int(total[3])


def callgrind_instructions(argv, cwd):
    p = subprocess.run(['valgrind', '--tool=callgrind', '--callgrind-out-file=/dev/null'] + argv,
                       cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(re.search(r'Collected : (\d+)', p.stderr).group(1))


def counts(build, data, root):
    tarvok = os.path.join(build, 'extract', 'tarvok')
    lensplit = os.path.join(build, 'split', 'lensplit')
    floor = os.path.join(build, 'bench', 'floor')
    one = os.path.join(build, 'tests', 'copy_threads')
    cases = []
    if os.path.exists(one):
        cases.append(('members', 'tarvok, 1 thread', [one, 'tarvok', '0', '{tvk}'], 'calls1000', 'calls0', []))
        cases.append(('pieces', 'lensplit, 1 thread', [one, 'lensplit', '0', 'B'], 'pieces1000', 'pieces0',
                      ['.dat', '.len']))
    for label, argv in (('tarvok', [tarvok, '{tvk}']), ('floor', [floor, 'tarvok', '{tvk}']),
                        ('copy floor', [floor, 'tarvok-copy', '{tvk}']),
                        ('GNU tar', ['tar', '--no-same-owner', '-xf', '{tar}']),
                        ('bsdtar', ['bsdtar', '--no-same-owner', '-xf', '{tar}'])):
        cases.append(('members', label, argv, 'calls1000', 'calls0', []))
    for label, argv in (('lensplit', [lensplit, 'B']), ('floor', [floor, 'lensplit', 'B']),
                        ('copy floor', [floor, 'lensplit-copy', 'B']),
                        ('split -b', ['split', '-b', '1024', '-a', '5', '-d', 'B.dat', 'B.'])):
        cases.append(('pieces', label, argv, 'pieces1000', 'pieces0', ['.dat', '.len']))
    rows = []
    for unit, label, argv, full, empty, exts in cases:
        measured = {}
        for which in (full, empty):
            inputs = [os.path.join(data, which + e) for e in exts]
            args = [a.format(tvk=os.path.join(data, which + '.tvk'),
                             tar=os.path.join(data, which + '.tar')) for a in argv]
            calls = []
            for tool in (strace_calls, callgrind_instructions):
                holder = tempfile.mkdtemp(dir=root)
                d = make_dir(holder, inputs)
                calls.append(tool(args, d))
                shutil.rmtree(holder)
            measured[which] = calls
        per_sys = (measured[full][0] - measured[empty][0]) / 1000
        per_ins = (measured[full][1] - measured[empty][1]) / 1000
        rows.append('| %s | %s | %.2f | %d | %.0f | %d |' % (
            label, unit, per_sys, measured[empty][0], per_ins, measured[empty][1]))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default=os.path.join(HERE, '..', 'build', 'release'))
    ap.add_argument('--runs', type=int, default=5)
    ap.add_argument('--tiny', action='store_true')
    ap.add_argument('--skip-disk', action='store_true')
    ap.add_argument('--no-counts', action='store_true')
    ap.add_argument('--only', default='')
    ap.add_argument('--workers', default='',
                    help='also time the programs and the parallel floor on these thread counts, e.g. 4,6,8')
    ap.add_argument('--markdown')
    ap.add_argument('--cold', action='store_true',
                    help='drop the page cache before each run (root only; never in CI)')
    args = ap.parse_args()
    if args.cold and os.geteuid() != 0:
        sys.exit('--cold needs root, to drop the page cache')
    build = os.path.abspath(args.build)
    global MEASURE
    MEASURE = os.path.join(build, 'bench', 'measure')
    only = set(filter(None, args.only.split(',')))
    workers = [int(n) for n in filter(None, args.workers.split(','))]
    tag = 'tiny' if args.tiny else 'full'

    places = [('tmpfs', '/dev/shm/tarvok-bench-' + tag)]
    if not args.skip_disk:
        places.append(('disk', os.path.join(build, 'bench-work-' + tag)))
    if not all(os.path.exists(os.path.join(places[0][1], 'data', name))
               for name in ('pieces1m.len', 'pieces100k.len', 'list100k.tvk')):
        print('making workloads in', places[0][1], flush=True)
        subprocess.run([sys.executable, os.path.join(HERE, 'make_workloads.py'),
                        os.path.join(places[0][1], 'data')] + (['--tiny'] if args.tiny else []),
                       check=True)
    for _, place in places[1:]:
        made = os.listdir(os.path.join(places[0][1], 'data'))
        if not all(os.path.exists(os.path.join(place, 'data', name)) for name in made):
            shutil.copytree(os.path.join(places[0][1], 'data'), os.path.join(place, 'data'),
                            dirs_exist_ok=True)

    lines = ['| workload | fs | command | median s | min s | max s | peak RSS MiB | / floor | / copy floor | / parallel floor | / faster peer | / 1 thread |' +
             (' every run, s |' if args.cold else ''),
             '|---|---|---|---|---|---|---|---|---|---|---|---|' + ('---|' if args.cold else '')]
    for fs, place in places:
        data = os.path.join(place, 'data')
        root = os.path.join(place, 'runs')
        os.makedirs(root, exist_ok=True)
        for name, size, inputs, commands, prefill in workloads(build, data, only, workers):
            print('timing', name, 'on', fs, flush=True)
            times, rss = time_workload(name, size, inputs, commands, root, args.runs, args.cold, prefill)
            lines += table(name, fs, size, commands, times, rss, args.cold)
    out = ['Wall times (%d runs after a warm-up, alternating, %s; faster peer: GNU tar or bsdtar, split -b)' % (
               args.runs, 'page cache dropped before each run' if args.cold else 'warm page cache'),
           'Copying threads: %d beside the walking one (min(8, usable processors - 1); those past 4 copy members of 1 MiB or more only); '
           '"1 thread" is the same build with none; the parallel floor copies on 4 (or as many) threads in no order.' % copy_threads(),
           ''] + lines
    if not only or 'list1m' in only:
        out += ['', 'vok over %s members (tmpfs)' % ('10^4' if args.tiny else '10^6'), '',
                '| command | median s | min s | max s | peak RSS MiB |', '|---|---|---|---|---|']
        out += vok_list_rows(build, os.path.join(places[0][1], 'data'),
                             os.path.join(places[0][1], 'runs'), args.runs, args.tiny)
    if not only or 'mixed' in only:
        out += ['', 'vok diff beside cmp (mixed, tmpfs)', '',
                '| command | median s | min s | max s | peak RSS MiB |', '|---|---|---|---|---|']
        out += vok_diff_rows(build, os.path.join(places[0][1], 'data'),
                             os.path.join(places[0][1], 'runs'), args.runs)
    if not only or 'mount' in only:
        out += ['', 'vok mount (tmpfs, containers in the page cache; RSS: the reader, or the server where said)', '',
                '| command | median s | min s | max s | peak RSS MiB |', '|---|---|---|---|---|']
        try:
            out += vok_mount_rows(build, os.path.join(places[0][1], 'data'),
                                  os.path.join(places[0][1], 'runs'), args.runs)
        except RuntimeError as failed:  # a machine that does not let us mount
            out += ['| (%s: not measured) | | | | |' % failed]
    if not only or 'python' in only:
        out += ['', 'The Python module (mixed, tmpfs)', '',
                '| command | median s | min s | max s | peak RSS MiB |', '|---|---|---|---|---|']
        out += python_rows(build, os.path.join(places[0][1], 'data'),
                           os.path.join(places[0][1], 'runs'), args.runs)
    if not args.no_counts:
        root = os.path.join(places[0][1], 'runs')
        out += ['', 'Per member or piece (1,000-member input minus an empty one), and the fixed cost of an empty input', '',
                '| command | per | system calls | syscalls, empty input | user-space instructions | instructions, empty input |',
                '|---|---|---|---|---|---|'] + counts(build, os.path.join(places[0][1], 'data'), root)
    text = '\n'.join(out) + '\n'
    print(text)
    if args.markdown:
        open(args.markdown, 'w').write(text)


if __name__ == '__main__':
    main()
