#!/usr/bin/env python3
"""Makes the benchmark workloads, always the same bytes (fixed seed).

  bench/make_workloads.py OUT_DIR [--tiny]

For tarvok, each workload is a container NAME.tvk and a ustar archive NAME.tar
holding the same members; for lensplit, a blob NAME.dat with its split index
NAME.len, cut into equal pieces so that `split -b` cuts the same ones.
--tiny makes small stand-ins of every workload (for CI).
"""
import os
import random
import struct
import sys
import tarfile

SEED = 20261223
POOL = random.Random(SEED).randbytes(16 << 20)  # member bytes are slices of this


def content(index, size):
    start = (index * 7919 * 16) % (len(POOL) - 1)
    out = bytearray()
    while len(out) < size:
        take = min(size - len(out), len(POOL) - start)
        out += POOL[start:start + take]
        start = 0
    return bytes(out)


def write_container(path, sizes):
    n = len(sizes)
    first = max(0, n + 1 - 32)  # the data start after a directory longer than 512 bytes
    offset = first
    with open(path, 'wb') as out:
        directory = bytearray()
        for i, size in enumerate(sizes):
            assert size % 16 == 0
            directory += struct.pack('>I', offset) + ('m%05d.bin' % i).encode().ljust(12, b'\0')
            offset += size // 16
        directory += struct.pack('>I', offset) + b'\0' * 12
        out.write(directory.ljust(512 + 16 * first, b'\0'))
        for i, size in enumerate(sizes):
            out.write(content(i, size))


def write_tar(path, sizes):
    with tarfile.open(path, 'w', format=tarfile.USTAR_FORMAT) as tar:
        for i, size in enumerate(sizes):
            info = tarfile.TarInfo('m%05d.bin' % i)
            info.size = size
            info.mode = 0o644
            info.mtime = 1767139200
            info.uname = info.gname = 'bench'
            tar.addfile(info, _Reader(content(i, size)))


class _Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def read(self, n=-1):
        n = len(self.data) - self.at if n < 0 else n
        chunk = self.data[self.at:self.at + n]
        self.at += len(chunk)
        return chunk


def write_blob(base, piece, pieces):
    with open(base + '.dat', 'wb') as out:
        for i in range(pieces):
            out.write(content(i, piece))
    with open(base + '.len', 'wb') as out:
        out.write(b'LENSPLIT')
        for i in range(1, pieces + 1):
            out.write(struct.pack('<I', i * piece))


def main():
    out = sys.argv[1]
    tiny = '--tiny' in sys.argv[2:]
    os.makedirs(out, exist_ok=True)
    r = random.Random(SEED)
    scale = 100 if tiny else 1
    sets = {
        # about 20,000 members of 1-8 KiB
        'small': [16 * r.randint(64, 512) for _ in range(20000 // scale)],
        # about 2,000 members from 16 B to 4 MiB, spread evenly in log size
        'mixed': [16 * int(2 ** r.uniform(0, 18)) for _ in range(2000 // scale)],
        # 8 members of 128 MiB: 1 GiB
        'large': [(128 << 20) // scale // 16 * 16] * 8,
        # for counting system calls and instructions per member
        'calls1000': [1024] * 1000,
        'calls0': [],
    }
    for name, sizes in sets.items():
        write_container(os.path.join(out, name + '.tvk'), sizes)
        write_tar(os.path.join(out, name + '.tar'), sizes)
    # for `vok list`: 10^6 members of one paragraph each (only the container);
    # 10^5 of them for tarvok beside the 10^6
    write_container(os.path.join(out, 'list1m.tvk'), [16] * (1000000 // scale))
    write_container(os.path.join(out, 'list100k.tvk'), [16] * (100000 // scale))
    write_blob(os.path.join(out, 'blob1g'), (16 << 20) // scale, 64)       # 1 GiB in 64 pieces
    write_blob(os.path.join(out, 'blob100m'), 5243, 20000 // scale)        # ~100 MiB in 20,000
    write_blob(os.path.join(out, 'pieces1000'), 1024, 1000)
    # for lensplit: 10^5 and 10^6 pieces of 16 bytes
    write_blob(os.path.join(out, 'pieces100k'), 16, 100000 // scale)
    write_blob(os.path.join(out, 'pieces1m'), 16, 1000000 // scale)
    write_blob(os.path.join(out, 'pieces0'), 1024, 0)


if __name__ == '__main__':
    main()
