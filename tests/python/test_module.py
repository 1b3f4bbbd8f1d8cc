"""The tarvok module against the programs: what it lists, reads, extracts
and checks equals what vok and tarvok give, on random containers and blobs
(good, damaged, with repeated and refused names); its file objects; its
errors."""

import errno
import io
import json
import os
import random
import shutil
import struct
import threading

import pytest

import tarvok
from conftest import files_under, run
import containers

CONTAINERS = 300
BLOBS = 100


def vok_lines(output):
    return [json.loads(line) for line in output.decode().splitlines()]


def messages_of(stderr):
    """vok's error lines, without "vok: "."""
    return [line[len("vok: "):] for line in stderr.decode("utf-8", "surrogateescape").splitlines()]


def listed(info, path):
    return {"input": path, "index": info.index, "offset": info.offset, "size": info.size,
            "name": info.name, "window": info.window.hex()}


@pytest.fixture(scope="module")
def random_containers(tmp_path_factory):
    directory = tmp_path_factory.mktemp("containers")
    rng = random.Random(20261226)
    paths = []
    for number in range(CONTAINERS):
        path = directory / f"c{number:03}.tvk"
        path.write_bytes(containers.container(rng))
        paths.append(path)
    return directory, paths


def test_members_equal_vok_list_and_cat(random_containers):
    directory, paths = random_containers
    damaged = 0
    for path in paths:
        name = path.name
        status, out, err = run("vok", "list", "--json", name, cwd=directory)
        expected = vok_lines(out)
        with tarvok.open(path) as container:
            container.name = name  # as vok names it, run from its directory
            try:
                infos = container.infolist()
                failure = None
            except tarvok.FormatError as failed:
                infos, failure = failed.members, failed
            assert [listed(info, name) for info in infos] == expected, name
            if failure is None:
                assert status == 0, (name, err)
            else:
                damaged += 1
                assert status == 1 and messages_of(err) == [f"{name}: {failure}"], (name, err)
                assert failure.check in (33, 39, 44, 51)
            for wanted in {info.name for info in infos if info.extracted and info.name is not None}:
                status, out, err = run("vok", "cat", name, wanted, cwd=directory)
                if status == 0:
                    assert container.read(wanted) == out, (name, wanted)
    assert 10 < damaged < CONTAINERS // 2  # the random set holds both kinds


def extract_with_module(path, into, **options):
    """(status, messages) of Container.extractall, as vok's status."""
    with tarvok.open(path) as container:
        try:
            return 0, container.extractall(into, **options)
        except tarvok.Error as failed:
            return 1, failed.messages


def test_extractall_leaves_what_tarvok_leaves(random_containers, tmp_path):
    directory, paths = random_containers
    for path in paths:
        made = {kind: tmp_path / kind / path.stem for kind in ("tarvok", "module", "vok", "going")}
        for place in made.values():
            place.mkdir(parents=True)
        run("tarvok", str(path), cwd=made["tarvok"])
        status, _, err = run("vok", "extract", "-C", str(made["vok"]), str(path), cwd=directory)
        said = messages_of(err)
        module_status, module_said = extract_with_module(path, made["module"])
        assert files_under(made["module"]) == files_under(made["tarvok"]), path.name
        # A failure ends it as tarvok's container ends: vok's status, and
        # vok's messages up to that failure.
        assert module_status == status, (path.name, err)
        assert module_said == said[:len(module_said)] and (module_said != []) == (said != [])
        # Going on after a failure, it is vok extract.
        going_status, going_said = extract_with_module(path, made["going"], keep_going=True)
        assert files_under(made["going"]) == files_under(made["vok"]), path.name
        assert (going_status, going_said) == (status, said), path.name


@pytest.mark.parametrize("members", [[], (), iter([])], ids=["list", "tuple", "iterator"])
def test_an_empty_selection_extracts_nothing(random_containers, tmp_path, members):
    directory, paths = random_containers
    into = tmp_path / "into"
    into.mkdir()
    (into / "kept").write_bytes(b"old")
    with tarvok.open(paths[0]) as container:
        assert container.extractall(into, members=members) == []
    assert files_under(into) == {"kept": b"old"}


def test_a_path_named_dash_is_a_file(tmp_path, monkeypatch):
    sample = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "sample.tvk")
    shutil.copyfile(sample, tmp_path / "-")
    monkeypatch.chdir(tmp_path)
    with tarvok.open("-") as dashed, tarvok.open(sample) as original:
        assert [m.raw_name for m in dashed.infolist()] == [m.raw_name for m in original.infolist()]


def test_check_equals_vok_check(random_containers):
    directory, paths = random_containers
    for path in paths:
        status, out, _ = run("vok", "check", "--json", path.name, cwd=directory)
        with tarvok.open(path) as container:
            container.name = path.name
            findings = container.check()
        assert findings == vok_lines(out), path.name
        errors = [finding for finding in findings if finding["severity"] == "error"]
        assert (status == 1) == bool(errors)


def test_edits_make_what_vok_edits_make(random_containers, tmp_path):
    """add, delete and rename of random containers (with --force where vok
    check finds errors): the same bytes, the same status, vok's messages."""
    _, paths = random_containers
    rng = random.Random(5)
    extra = tmp_path / "EXTRA.BIN"
    extra.write_bytes(bytes(range(32)))
    seen_statuses = []
    for path in paths[:80]:
        with tarvok.open(path) as container:
            try:
                names = [info.name for info in container.infolist() if info.name]
            except (tarvok.Error, OSError):
                continue
        force = rng.random() < 0.5
        wanted = rng.sample(names, min(len(names), 2)) + (["NOPE"] if rng.random() < 0.2 else [])
        old = rng.choice(names) if names else "X"
        cases = [
            (["delete"] + (["--force"] if force else []) + ["C"] + wanted,
             lambda c: tarvok.delete(c, wanted, force=force)),
            (["rename"] + (["--force"] if force else []) + ["C", old, "NEW.NAME"],
             lambda c: tarvok.rename(c, old, "NEW.NAME", force=force)),
            (["add"] + (["--force"] if force else []) + ["C", str(extra)],
             lambda c: tarvok.add(c, [extra], force=force)),
        ]
        for argv, call in cases:
            if argv[0] == "delete" and not wanted:
                continue
            by_vok, by_module = tmp_path / "vok" / "C", tmp_path / "module" / "C"
            for copy in (by_vok, by_module):
                copy.parent.mkdir(exist_ok=True)
                shutil.copyfile(path, copy)
            status, _, err = run("vok", *argv, cwd=by_vok.parent)
            try:
                said, module_status = call(by_module), 0
            except tarvok.Error as failed:
                said, module_status = failed.messages, 1
            except ValueError:  # a container that cannot be replaced: vok's usage status
                said, module_status = None, 2
            assert module_status == status, (path.name, argv, err)
            seen_statuses.append(status)
            if said is not None:
                assert [line.replace(str(by_module), "C", 1) for line in said] == messages_of(err), (path.name, argv)
            assert by_module.read_bytes() == by_vok.read_bytes(), (path.name, argv)
    # Edits made and edits refused, both.
    assert seen_statuses.count(0) > 20 and seen_statuses.count(1) > 10, seen_statuses


def test_blob_pack_makes_what_vok_blob_pack_makes(tmp_path):
    rng = random.Random(11)
    for number in range(20):
        files = []
        for index in range(rng.randrange(1, 6)):
            path = tmp_path / f"f{number}_{index}"
            path.write_bytes(bytes(rng.randrange(256) for _ in range(rng.randrange(0, 70))))
            files.append(path)
        status, _, err = run("vok", "blob", "pack", "--force", str(tmp_path / "byvok"), *map(str, files))
        assert status == 0, err
        assert tarvok.blob_pack(tmp_path / "bymodule", files) == []
        for suffix in (".dat", ".len"):
            assert (tmp_path / ("bymodule" + suffix)).read_bytes() == (tmp_path / ("byvok" + suffix)).read_bytes()
        with tarvok.Blob(tmp_path / "bymodule") as blob:
            assert [blob.read(i) for i in range(len(files))] == [file.read_bytes() for file in files]
    with pytest.raises(tarvok.Error) as failed:
        tarvok.blob_pack(tmp_path / "never", [tmp_path / "missing"])
    assert failed.value.messages == [f"{tmp_path / 'missing'}: No such file or directory"]
    assert not (tmp_path / "never.dat").exists()


def test_blobs_equal_vok_blob_list_and_lensplit(tmp_path):
    rng = random.Random(7)
    stopped = 0
    for number in range(BLOBS):
        data, index = containers.blob(rng)
        here = tmp_path / f"b{number:03}"
        here.mkdir()
        (here / "B.dat").write_bytes(data)
        (here / "B.len").write_bytes(index)
        status, out, err = run("vok", "blob", "list", "--json", "B", cwd=here)
        expected = vok_lines(out)
        with tarvok.Blob(here / "B") as blob:
            try:
                pieces = blob.pieces
                failure = None
            except tarvok.Error as failed:
                pieces, failure = failed.pieces, failed
            assert [{"input": "B", "index": piece.index, "name": os.path.basename(piece.name),
                     "start": piece.start, "end": piece.end, "size": piece.size}
                    for piece in pieces] == [dict(line, input="B") for line in expected]
            assert (status != 0) == (failure is not None), err
            if failure is not None:
                stopped += 1
                assert messages_of(err) == [f"B.len: {failure}"]
                with pytest.raises(tarvok.Error):  # again, the same
                    blob.pieces
                for piece in pieces:
                    assert blob.read(piece.index) == data[piece.start:piece.end]
                continue
            lensplit_status, _, _ = run("lensplit", "B", cwd=here)
            assert lensplit_status == 0
            blob.split(tmp_path / "split" / here.name)
            assert files_under(tmp_path / "split" / here.name) == {
                name: content for name, content in files_under(here).items() if name not in ("B.dat", "B.len")}
            for piece in pieces:
                assert blob.read(piece.index) == data[piece.start:piece.end]
                assert (here / os.path.basename(piece.name)).read_bytes() == blob.read(piece.index)
    assert 0 < stopped < BLOBS // 2


@pytest.fixture
def small(tmp_path):
    first = bytes(range(48))
    second = bytes(range(100, 116))
    (tmp_path / "first.bin").write_bytes(first)
    (tmp_path / "SECOND").write_bytes(second)
    path = tmp_path / "s.tvk"
    tarvok.pack(path, [tmp_path / "first.bin", tmp_path / "SECOND"], ["FIRST.BIN", None])
    return path, first, second


def test_member_files_seek_tell_and_read_as_files_do(small):
    path, first, _ = small
    with tarvok.open(path) as container:
        assert container.namelist() == ["FIRST.BIN", "SECOND"]
        with container.open("FIRST.BIN") as file:
            assert file.seekable() and file.readable() and not file.writable()
            assert file.read(5) == first[:5] and file.tell() == 5
            buffer = bytearray(7)
            assert file.readinto(buffer) == 7 and bytes(buffer) == first[5:12]
            view = memoryview(bytearray(13))
            assert file.readinto(view[3:]) == 10 and bytes(view[3:]) == first[12:22]
            assert file.seek(-4, io.SEEK_END) == 44 and file.read() == first[44:]
            assert file.read(10) == b"" and file.readinto(bytearray(3)) == 0
            assert file.seek(100) == 100 and file.read() == b""
            assert file.seek(3) == 3 and file.seek(2, io.SEEK_CUR) == 5 and file.read(1) == first[5:6]
            with pytest.raises(ValueError, match="negative seek position"):
                file.seek(-1)
            with pytest.raises(ValueError, match="whence"):
                file.seek(0, 7)
        with pytest.raises(ValueError, match="closed file"):
            file.read()
        assert io.BufferedReader(container.open("FIRST.BIN"), 16).read() == first


def test_opened_from_file_objects(small):
    path, first, second = small
    with open(path, "rb") as raw:
        raw.read(1)
        raw.seek(0)
        with tarvok.open(raw) as container:
            assert container.read("SECOND") == second
    with tarvok.open(io.BytesIO(path.read_bytes())) as container:
        assert container.read("FIRST.BIN") == first and container.name is None
    with open(path, "rb") as raw, tarvok.open(raw) as container:
        assert container.check() == [] and container.name == str(path)


def test_a_container_cut_short_while_open_fails_with_eio(small):
    path, _, _ = small
    with tarvok.open(path) as container:
        info = container.getinfo("SECOND")
        os.truncate(path, info.offset + 3)
        with pytest.raises(OSError) as failed:
            container.read(info)
        assert failed.value.errno == errno.EIO and failed.value.filename == str(path)


def test_extract_one_member_and_keep(small, tmp_path):
    path, first, _ = small
    out = tmp_path / "out"
    out.mkdir()
    with tarvok.open(path) as container:
        assert container.extract("FIRST.BIN", out) == os.path.join(out, "FIRST.BIN")
        assert (out / "FIRST.BIN").read_bytes() == first and not (out / "SECOND").exists()
        with pytest.raises(tarvok.Error) as failed:
            container.extractall(out, existing="keep")
        assert failed.value.messages == [f"{path}: FIRST.BIN: exists, kept"]
        assert container.extractall(out, existing="skip") == []
        with pytest.raises(tarvok.Error) as failed:
            container.extractall(out, ["NOPE"])
        assert failed.value.messages == [f"{path}: NOPE: no such member"]
        container.extractall(tmp_path / "made" / "here", ["SECOND"])
        assert (tmp_path / "made" / "here" / "SECOND").is_file()
        with pytest.raises(NotADirectoryError):
            container.extractall(out / "FIRST.BIN" / "below")


def test_errors_say_what_vok_says(tmp_path, small):
    path, _, _ = small
    with pytest.raises(FileNotFoundError) as failed:
        tarvok.open(tmp_path / "missing.tvk")
    assert failed.value.errno == errno.ENOENT and failed.value.filename == str(tmp_path / "missing.tvk")
    with pytest.raises(IsADirectoryError):
        tarvok.open(tmp_path)
    (tmp_path / "empty.tvk").write_bytes(b"")
    with tarvok.open(tmp_path / "empty.tvk") as container:
        with pytest.raises(tarvok.FormatError) as damaged:
            container.infolist()
        assert damaged.value.check == 33 and damaged.value.slot == 0 and damaged.value.members == []
        assert str(damaged.value) == "check 33 at slot 0 (byte 0): the container is empty"
    (tmp_path / "odd.bin").write_bytes(b"abc")
    with pytest.raises(tarvok.Error) as refused:
        tarvok.pack(tmp_path / "p.tvk", [tmp_path / "odd.bin"])
    assert refused.value.messages and not (tmp_path / "p.tvk").exists()
    with pytest.raises(FileNotFoundError):
        tarvok.Blob(tmp_path / "nothing")
    container = tarvok.open(path)
    container.close()
    with pytest.raises(ValueError, match="closed"):
        container.infolist()


@pytest.mark.parametrize("call, error, text", [
    (lambda: tarvok.open(42.0), TypeError, "takes a path or a binary file object"),
    (lambda: tarvok.open(io.StringIO("text")), TypeError, "binary mode, not text mode"),
    (lambda: tarvok.pack("x.tvk", "a.bin"), TypeError, "list of paths"),
    (lambda: tarvok.pack("x.tvk", []), ValueError, "no file to pack"),
    (lambda: tarvok.pack("x.tvk", ["a", "b"], ["A"]), ValueError, "1 names for 2 files"),
    (lambda: tarvok.pack("x.tvk", ["a"], [7]), TypeError, "a member name is a str or None"),
    (lambda: tarvok.pack(None, ["a"]), TypeError, "path must be a path"),
    (lambda: tarvok.Blob(3), TypeError, "base must be a path"),
])
def test_bad_arguments_raise_clear_errors(call, error, text):
    with pytest.raises(error, match=text):
        call()


def test_bad_member_arguments(small):
    path, _, _ = small
    with tarvok.open(path) as container:
        for call, error, text in [
            (lambda: container.read(3), TypeError, "a MemberInfo or a name"),
            (lambda: container.read("NOPE"), KeyError, "no member named 'NOPE'"),
            (lambda: container.open("SECOND", "w"), ValueError, "for reading only"),
            (lambda: container.extractall(existing="clobber"), ValueError, "'replace', 'keep' or 'skip'"),
            (lambda: container.extractall(members="SECOND"), TypeError, "list of MemberInfo or names"),
            (lambda: container.extractall(3), TypeError, "path must be a path"),
        ]:
            with pytest.raises(error, match=text):
                call()


def test_threads_sharing_a_container_take_turns(small):
    path, first, second = small
    container = tarvok.open(path)
    wanted = {"FIRST.BIN": first, "SECOND": second}
    wrong = []

    def read_many():
        for round_ in range(300):
            name = "FIRST.BIN" if round_ % 2 else "SECOND"
            try:
                got = container.read(name)
            except ValueError:  # closed under it: said, never other bytes
                return
            if got != wanted[name]:
                wrong.append(name)

    readers = [threading.Thread(target=read_many) for _ in range(8)]
    for reader in readers:
        reader.start()
    container.close()
    for reader in readers:
        reader.join(timeout=60)
    assert not wrong and not any(reader.is_alive() for reader in readers)


def test_files_go_into_the_directory_that_was_opened(tmp_path):
    """The output directory renamed, and its path made a link to another
    one, while 3,000 members are written: every file lands in the directory
    that was opened, none through the link."""
    count = 3000
    data = b"".join(bytes([i % 251]) * 4096 for i in range(count))
    first = -(-(16 * count + 5 - 512) // 16)
    directory = b"".join(struct.pack(">I", first + 256 * i) + f"m{i}".encode().ljust(12, b"\0")
                         for i in range(count))
    directory += struct.pack(">I", first + 256 * count) + b"\0"
    blob = bytearray(512 + 16 * first + len(data))
    blob[512 + 16 * first:] = data
    blob[:len(directory)] = directory
    (tmp_path / "c.tvk").write_bytes(bytes(blob))
    for attempt in range(5):
        out, moved, elsewhere = tmp_path / "out", tmp_path / "moved", tmp_path / "elsewhere"
        for place in (out, moved, elsewhere):
            if place.is_symlink():
                place.unlink()
            elif place.exists():
                shutil.rmtree(place)
        out.mkdir()
        elsewhere.mkdir()
        seen = []

        def swap():
            for _ in range(200000):
                seen[:] = [len(os.listdir(out))]
                if seen[0] >= 200:
                    break
            os.rename(out, moved)
            os.symlink(elsewhere, out)

        swapper = threading.Thread(target=swap)
        swapper.start()
        with tarvok.open(tmp_path / "c.tvk") as container:
            container.extractall(out)
        swapper.join()
        if seen[0] >= count:
            continue  # over before the swap: again
        assert os.listdir(elsewhere) == []
        assert sorted(os.listdir(moved)) == sorted(f"m{i}" for i in range(count))
        return
    pytest.fail("the extraction always ended before the swap")
