"""Containers and split blobs: read, check, extract and write them.

A container is a directory of 16-byte slots (12 name bytes and an offset)
followed by its members' bytes; tarvok extracts them, vok lists, checks and
makes them. This module reads them as those programs do::

    import tarvok

    with tarvok.open("game.tvk") as container:
        for member in container:
            print(member.index, member.name, member.size)
        data = container.read("README.TXT")
        container.extractall("out")

A split blob is B.dat cut into pieces at the end offsets stored in B.len::

    with tarvok.Blob("music") as blob:
        first = blob.read(0)

Errors: FormatError (a damaged directory or range, with the failed check
number and its slot), OSError (with errno and filename) for what the system
refuses, and Error for members or files that fail (with every message said
in `messages`). The messages are those vok prints after "vok: PATH: ".
"""

import io
import os
import tempfile
import threading

from . import _tarvok
from ._tarvok import Error, FormatError

__all__ = ["open", "Container", "MemberInfo", "MemberFile", "pack", "add", "delete", "rename",
           "Blob", "PieceInfo", "blob_pack",
           "Error", "FormatError", "WRITTEN", "EMPTY", "NOT_EXTRACTED"]
__version__ = _tarvok.version()

# What tarvok does with a member (MemberInfo.fate).
WRITTEN = 0        # its bytes are written to its file
EMPTY = 1          # its file is left empty (check 51), and the container ends there
NOT_EXTRACTED = 2  # no file: the container ended at or before it

_EXISTING = {"replace": 0, "keep": 1, "skip": 2}
_builtin_open = open


def _path_or_none(path, what):
    if path is None:
        return None
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"{what} must be a path (str, bytes or os.PathLike), not {type(path).__name__}")
    return os.fspath(path)


class MemberInfo:
    """A member as the directory holds it, and what tarvok does with it.

    index: its directory slot, from 0; offset: of its first byte in the
    container; size: in bytes; name: its name (the window up to its first
    NUL byte) as str, or None where it is not valid UTF-8; window: the raw
    13-byte name window; fate: WRITTEN, EMPTY or NOT_EXTRACTED; stop: where
    tarvok's extraction ended, when fate is not WRITTEN; extracted: whether
    this member's file is the one tarvok leaves (a later member of the same
    name replaces it).
    """

    __slots__ = ("index", "offset", "size", "name", "window", "fate", "stop", "extracted", "_raw_name")

    def __init__(self, index, offset, size, window, raw_name, fate, stop):
        self.index = index
        self.offset = offset
        self.size = size
        self.window = window
        self._raw_name = raw_name
        try:
            self.name = raw_name.decode("utf-8")
        except UnicodeDecodeError:
            self.name = None
        self.fate = fate
        self.stop = stop
        self.extracted = fate != NOT_EXTRACTED

    @property
    def raw_name(self):
        """The name's bytes, whether or not they are valid UTF-8."""
        return self._raw_name

    def __repr__(self):
        return (f"<MemberInfo index={self.index} name={self.name!r} offset={self.offset} "
                f"size={self.size} extracted={self.extracted}>")


class MemberFile(io.RawIOBase):
    """A member's bytes as a seekable, read-only binary file; readinto()
    reads straight into the caller's buffer, without the GIL."""

    def __init__(self, container, info, size=None, start=None):
        super().__init__()
        self._container = container
        self._handle = container._require()
        self._start = info.offset if start is None else start
        self._size = info.size if size is None else size
        self._position = 0
        self.name = info.name if isinstance(info, MemberInfo) else getattr(info, "name", None)

    def readable(self):
        return True

    def seekable(self):
        return True

    def readinto(self, buffer):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        done = self._read(self._position, buffer)
        self._position += done
        return done

    def _read(self, position, buffer):
        return self._handle.readinto(self._start, self._size, position, buffer)

    def _read_bytes(self, position, count):
        return self._handle.read(self._start, self._size, position, count)

    def read(self, size=-1):
        # Straight into the bytes returned: no buffer to fill and copy.
        if self.closed:
            raise ValueError("I/O operation on closed file")
        if size is None:
            size = -1
        data = self._read_bytes(self._position, size)
        self._position += len(data)
        return data

    def readall(self):
        return self.read(-1)

    def seek(self, offset, whence=io.SEEK_SET):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        if not isinstance(offset, int):
            raise TypeError(f"an integer is required, not {type(offset).__name__}")
        if whence == io.SEEK_SET:
            position = offset
        elif whence == io.SEEK_CUR:
            position = self._position + offset
        elif whence == io.SEEK_END:
            position = self._size + offset
        else:
            raise ValueError(f"whence must be 0, 1 or 2, not {whence!r}")
        if position < 0:
            raise ValueError(f"negative seek position {position}")
        self._position = position
        return position

    def tell(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        return self._position


class _BlobPieceFile(MemberFile):
    def _read(self, position, buffer):
        return self._handle.readinto(self._start, self._start + self._size, position, buffer)

    def _read_bytes(self, position, count):
        return self._handle.read(self._start, self._start + self._size, position, count)


class _Open:
    # What a container and a blob share: an open handle, closed once.
    _handle = None
    _closed_text = "closed"

    def _require(self):
        if self._handle is None:
            raise ValueError(self._closed_text)
        return self._handle

    def close(self):
        """Closes it; files opened from it stop reading."""
        if self._handle is not None:
            self._handle.close()
            self._handle = None

    @property
    def closed(self):
        return self._handle is None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        self.close()


class Container(_Open):
    """An open container; tarvok.open(path_or_fileobj) makes one. Use it as
    a context manager, or close() it."""

    _closed_text = "the container is closed"

    def __init__(self, source):
        self._handle = None
        self._infos = None
        self._walking = threading.Lock()  # one walk at a time, for every thread
        if isinstance(source, (str, bytes, os.PathLike)):
            self.name = os.fspath(source)
            self._handle = _tarvok.open(self.name, self.name)
            return
        self.name = getattr(source, "name", None)
        if not isinstance(self.name, (str, bytes)):
            self.name = None
        if not hasattr(source, "read"):
            raise TypeError(f"tarvok.open() takes a path or a binary file object, not {type(source).__name__}")
        if isinstance(source, io.TextIOBase):
            raise TypeError("tarvok.open() needs a file object opened in binary mode, not text mode")
        try:
            descriptor = source.fileno()
        except (AttributeError, OSError, io.UnsupportedOperation):
            descriptor = None
        if descriptor is not None:
            # A buffered file object may have read ahead of where it stands.
            try:
                where = source.tell()
                os.lseek(descriptor, where, os.SEEK_SET)
            except (OSError, AttributeError, io.UnsupportedOperation):
                pass
            self._handle = _tarvok.open(descriptor, self.name)
            return
        data = source.read()
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError("tarvok.open() needs a file object opened in binary mode")
        with tempfile.TemporaryFile() as held:
            held.write(data)
            held.flush()
            held.seek(0)
            self._handle = _tarvok.open(held.fileno(), self.name)

    def __repr__(self):
        state = "closed" if self.closed else "open"
        return f"<tarvok.Container {self.name!r} {state}>"

    @property
    def size(self):
        """The container's size in bytes."""
        return self._require().size()

    def _walk(self):
        # The members as far as the walk goes, and its failure; once.
        with self._walking:
            return self._walk_once()

    def _walk_once(self):
        if self._infos is None:
            handle = self._require()
            handle.rewind()
            infos = []
            failure = None
            try:
                while True:
                    member = handle.next()
                    if member is None:
                        break
                    infos.append(MemberInfo(*member))
            except (Error, OSError) as failed:  # the walk ends there, every time asked
                failure = failed
            _settle(infos)
            # Each name's member: the one tarvok leaves, else the last.
            by_name = {}
            for info in infos:
                if info.name is not None and (info.extracted or not by_name.get(info.name, info).extracted):
                    by_name[info.name] = info
            self._by_name = by_name
            self._infos = (infos, failure)
        return self._infos

    def infolist(self):
        """Every member, in directory order, as MemberInfo. A damaged
        directory or range raises FormatError (a read failure, OSError),
        with the members before it in its `members` (open, read and getinfo
        still reach those)."""
        infos, failure = self._walk()
        if failure is not None:
            failure.members = list(infos)
            raise failure
        return list(infos)

    def namelist(self):
        """Every member's name, in directory order (None where a name is not
        valid UTF-8)."""
        return [info.name for info in self.infolist()]

    def __iter__(self):
        return iter(self.infolist())

    def __len__(self):
        return len(self.infolist())

    def getinfo(self, name):
        """The member of `name` whose file tarvok leaves (else the last of
        that name); KeyError where there is none."""
        if not isinstance(name, str):
            raise TypeError(f"a member name is a str, not {type(name).__name__}")
        self._walk()
        try:
            return self._by_name[name]
        except KeyError:
            raise KeyError(f"there is no member named {name!r}") from None

    def _member(self, member):
        if isinstance(member, MemberInfo):
            return member
        if isinstance(member, str):
            return self.getinfo(member)
        raise TypeError(f"a member is a MemberInfo or a name (str), not {type(member).__name__}")

    def open(self, member, mode="r"):
        """A seekable, read-only binary file of the member's bytes (a
        MemberInfo, or a name)."""
        if mode not in ("r", "rb"):
            raise ValueError(f"members open for reading only (mode 'r'), not {mode!r}")
        return MemberFile(self, self._member(member))

    def read(self, member):
        """The member's bytes (a MemberInfo, or a name)."""
        with self.open(member) as file:
            return file.readall()

    def extract(self, member, path=None, *, existing="replace", keep_going=False):
        """Extracts the member's name (every member of it, as vok extract
        NAME does) into `path` (default: the current directory) with
        tarvok's rules; the path of the file written."""
        info = self._member(member)
        if info.name is None:
            raise ValueError("a member whose name is not valid UTF-8 is never extracted")
        self.extractall(path, [info], existing=existing, keep_going=keep_going)
        return os.path.join(os.fspath(path) if path is not None else ".", info.name)

    def extractall(self, path=None, members=None, *, existing="replace", keep_going=False):
        """Extracts every member (or `members`: MemberInfo or names; an empty
        list extracts nothing) into
        `path` (default: the current directory) with tarvok's rules, on
        tarvok's threads: what is left is what tarvok leaves, a failing
        member ending the extraction as it ends tarvok's container
        (`keep_going`: the later members are still tried, as vok extract
        does). `existing`: "replace" (tarvok's rule), "keep" (a file there
        stays and that member fails, as -k) or "skip" (it stays, silently).
        Raises Error when a member failed, was kept or is not in the
        container, or the container is damaged or unreadable (vok extract's
        status 1), with each message in its `messages`; OSError when `path`
        cannot be used (status 2); a missing `path` is made first, as
        zipfile makes it. Returns the messages said."""
        directory = _path_or_none(path, "path")
        if existing not in _EXISTING:
            raise ValueError(f"existing must be 'replace', 'keep' or 'skip', not {existing!r}")
        names = None
        if members is not None:
            if isinstance(members, (str, bytes, MemberInfo)):
                raise TypeError("members is a list of MemberInfo or names")
            names = []
            for member in members:
                if isinstance(member, MemberInfo):
                    names.append(member.raw_name)
                elif isinstance(member, str):
                    names.append(member.encode("utf-8", "surrogateescape"))
                else:
                    raise TypeError(f"a member is a MemberInfo or a name (str), not {type(member).__name__}")
        handle = self._require()
        if directory is not None:
            os.makedirs(directory, exist_ok=True)
        return handle.extract(directory, _EXISTING[existing], names, bool(keep_going))

    def check(self):
        """What vok check --json finds: one dict per finding (input, slot,
        severity, kind, message), in order."""
        _, _, findings = self._require().check()
        shown = self.name if isinstance(self.name, str) else os.fsdecode(self.name) if self.name else ""
        return [{"input": shown, "slot": slot, "severity": "error" if error else "note",
                 "kind": kind, "message": message} for slot, error, kind, message in findings]


def _settle(infos):
    # A later member of a name replaces an earlier one, where both are
    # written (an empty file of check 51 replaces too).
    later = set()
    for info in reversed(infos):
        if not info.extracted:
            continue
        if info.raw_name in later:
            info.extracted = False
        else:
            later.add(info.raw_name)


def _files_and_names(files, names, none_given):
    # A list of paths, and a name (or None) for each where names are given.
    if isinstance(files, (str, bytes, os.PathLike)):
        raise TypeError("files is a list of paths, not one path")
    files = [_path_or_none(file, "each file") for file in files]
    if not files:
        raise ValueError(none_given)
    if names is not None:
        names = list(names)
        if len(names) != len(files):
            raise ValueError(f"{len(names)} names for {len(files)} files")
        for name in names:
            if name is not None and not isinstance(name, str):
                raise TypeError(f"a member name is a str or None, not {type(name).__name__}")
    return files, names


def open(source):  # pylint: disable=redefined-builtin
    """Opens a container: a path (str, bytes or os.PathLike), or a binary
    file object, read from where it stands (one without a descriptor is
    read whole first)."""
    return Container(source)


def pack(path, files, names=None, pad=False):
    """Writes a container at `path` from `files` (paths), each named by
    names[i] where given (None: its base name), with vok pack's rules;
    `pad` pads each to whole paragraphs as --pad does. What is at `path`
    is replaced once the container is whole. Raises Error when a file is
    refused or unreadable, with each message in its `messages`; returns the
    messages said."""
    target = _path_or_none(path, "path")
    if target is None:
        raise TypeError("path must be a path, not None")
    files, names = _files_and_names(files, names, "no file to pack")
    return _tarvok.pack(target, files, names, bool(pad))


def _names_of(names, what):
    if isinstance(names, (str, bytes)):
        raise TypeError(f"{what} is a list of member names, not one name")
    names = list(names)
    for name in names:
        if not isinstance(name, str):
            raise TypeError(f"a member name is a str, not {type(name).__name__}")
    return names


def delete(path, names, *, force=False):
    """Deletes the members `names` (exact names) from the container at
    `path` in place, as vok delete does: it is rewritten beside itself and
    takes its place only once whole; one in which vok check finds an error
    is refused unless `force`. Raises Error (the container unchanged) when a
    name is not in it, with each message in its `messages`."""
    target = _path_or_none(path, "path")
    names = _names_of(names, "names")
    if not names:
        raise ValueError("no member named")
    return _tarvok.delete(target, names, bool(force))


def rename(path, old, new, *, force=False):
    """Renames the members `old` to `new` in the container at `path` in
    place, as vok rename does; no other member may hold `new` (ignoring
    case)."""
    target = _path_or_none(path, "path")
    _names_of([old, new], "old and new")
    return _tarvok.rename(target, old, new, bool(force))


def add(path, files, names=None, *, pad=False, force=False):
    """Adds `files` to the container at `path` in place, as vok add does:
    each (named names[i], or by its base name) takes the place of the member
    tarvok leaves of its name, or goes after the last member."""
    target = _path_or_none(path, "path")
    files, names = _files_and_names(files, names, "no file given")
    return _tarvok.add(target, files, names, bool(pad), bool(force))


def blob_pack(base, files):
    """Writes the split blob `base` (B.dat and B.len) from `files`, so that
    lensplit gives them back, as vok blob pack --force does: the pair
    replaces what has those names once both are whole. Raises Error when a
    file cannot be read or the files hold more than 4 GiB, with each
    message in its `messages`; returns the messages said."""
    target = _path_or_none(base, "base")
    if target is None:
        raise TypeError("base must be a path, not None")
    files, _ = _files_and_names(files, None, "no file to pack")
    return _tarvok.blob_pack(target, files)


class PieceInfo:
    """A piece of a split blob: index, start and end in B.dat, size, and
    name (the path lensplit writes it to, "dir/B.000")."""

    __slots__ = ("index", "start", "end", "name")

    def __init__(self, index, start, end, name):
        self.index = index
        self.start = start
        self.end = end
        self.name = os.fsdecode(name)

    @property
    def size(self):
        return self.end - self.start

    @property
    def offset(self):
        return self.start

    def __repr__(self):
        return f"<PieceInfo index={self.index} name={self.name!r} start={self.start} end={self.end}>"


class Blob(_Open):
    """A split blob, B.dat and B.len, by its base path B."""

    _closed_text = "the blob is closed"

    def __init__(self, base):
        self._handle = None
        self._walking = threading.Lock()
        self.base = _path_or_none(base, "base")
        if self.base is None:
            raise TypeError("base must be a path, not None")
        self._handle = _tarvok.open_blob(self.base)
        self._pieces = None

    @property
    def pieces(self):
        """Every piece lensplit would write, in order, as PieceInfo. An entry
        where lensplit stops raises Error, with the pieces before it in its
        `pieces`."""
        with self._walking:
            return self._pieces_once()

    def _pieces_once(self):
        if self._pieces is None:
            handle = self._require()
            pieces = []
            failure = None
            try:
                while True:
                    piece = handle.next()
                    if piece is None:
                        break
                    pieces.append(PieceInfo(*piece))
            except (Error, OSError) as failed:  # the walk ends there, every time asked
                failure = failed
            self._pieces = (pieces, failure)
        pieces, failure = self._pieces
        if failure is not None:
            failure.pieces = list(pieces)
            raise failure
        return list(pieces)

    def _walked(self):
        # The pieces before any entry where lensplit stops.
        with self._walking:
            try:
                self._pieces_once()
            except (Error, OSError):
                pass
            return list(self._pieces[0])

    def _piece(self, index):
        if not isinstance(index, int) or isinstance(index, bool):
            raise TypeError(f"a piece is given by its index (int), not {type(index).__name__}")
        pieces = self._walked()
        if not 0 <= index < len(pieces):
            raise IndexError(f"piece {index} is not one of the blob's {len(pieces)}")
        return pieces[index]

    def open(self, index):
        """A seekable, read-only binary file of piece `index`."""
        piece = self._piece(index)
        return _BlobPieceFile(self, piece, size=piece.size, start=piece.start)

    def read(self, index):
        """The bytes of piece `index`."""
        with self.open(index) as file:
            return file.readall()

    def split(self, directory=None):
        """Writes the pieces as lensplit does (its rules, on its threads):
        beside B as B.000, B.001, ..., or into `directory` (made where it is
        missing) under B's base name. Raises Error where lensplit stops;
        the pieces before it stay, as lensplit leaves them."""
        into = _path_or_none(directory, "directory")
        self._require()
        if into is not None:
            os.makedirs(into, exist_ok=True)
        _tarvok.blob_split(self.base, into)
