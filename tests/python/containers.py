"""Random containers and blobs, good and damaged, made byte by byte."""

import struct

# Names tarvok takes, repeats and case twins, names it refuses, names that
# are not valid UTF-8, and 12-byte ones whose 13th byte comes from the
# next offset field.
NAMES = [b"A.BIN", b"a.bin", b"B.TXT", b"LONGNAME12.X", b"DATA", b"..", b".", b"x/y", b"\xff\xfe",
         b"caf\xc3\xa9", b"CON", b"end.", b"N\x01ME", b"MAP01.WAD", b"Q", b"twelve_bytes"]


def container(rng):
    """A container as bytes: a random directory over random data, with
    something wrong in some of them."""
    count = rng.choice([0, 1, 2, 3, 5, 8, 20, 40])
    names = [rng.choice(NAMES) for _ in range(count)]
    sizes = [16 * rng.randrange(0, 6) + (rng.randrange(1, 16) if rng.random() < 0.1 else 0)
             for _ in range(count)]
    # Past 512 bytes of directory, the members begin right after it.
    directory_size = 16 * count + 5
    first = max(0, -(-(directory_size - 512) // 16))
    slots = []
    offset = first
    for size in sizes:
        slots.append(offset)
        offset += (size + 15) // 16
    terminator = offset
    data = bytes(rng.randrange(256) for _ in range(16 * (offset - first)))
    damage = rng.random()
    if damage < 0.08 and count > 1:
        slots[rng.randrange(1, count)] += 7  # offsets that go backwards or past the end
    elif damage < 0.14:
        terminator += rng.randrange(1, 40)  # the last member runs past the end
    elif damage < 0.18 and count > 0:
        slots[0] = 0x10000000 | rng.randrange(4)  # top bits set: it wraps
    directory = bytearray()
    for name, slot in zip(names, slots):
        directory += struct.pack(">I", slot) + name[:12].ljust(12, b"\0")
    directory += struct.pack(">I", terminator) + b"\0"
    out = bytearray(512 + 16 * first)
    out[:len(directory)] = directory
    out = bytes(out) + data
    cut = rng.random()
    if cut < 0.05:
        out = out[:rng.randrange(0, len(out) + 1)]  # cut short anywhere
    elif cut < 0.08:
        out += bytes(rng.randrange(1, 40))  # bytes after the last member
    return out


def blob(rng):
    """(B.dat, B.len) as bytes, some with entries lensplit stops at."""
    size = rng.randrange(0, 600)
    data = bytes(rng.randrange(256) for _ in range(size))
    ends = sorted(rng.randrange(0, size + 1) for _ in range(rng.randrange(0, 12)))
    if ends and rng.random() < 0.15:
        ends[rng.randrange(len(ends))] = size + rng.randrange(1, 50)  # beyond the blob, or before the last
    index = b"LENINDEX" + b"".join(struct.pack("<I", end) for end in ends)
    if rng.random() < 0.1:
        index += bytes(rng.randrange(1, 4))  # a partial entry, ignored
    return data, index
