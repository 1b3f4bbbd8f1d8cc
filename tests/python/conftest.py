"""What the module's tests share: the built programs, run bounded in a
directory of the test's own."""

import os
import resource
import subprocess
import tempfile

import pytest

def pytest_configure(config):
    # Under the build tree's one parent of test directories, which CTest
    # empties after the last test, so that nothing outlives the run.
    tree = os.environ.get("TARVOK_TEST_TREE")
    if tree and not config.option.basetemp:
        root = os.path.join(tempfile.gettempdir(), f"tarvok-tests-{tree}")
        os.makedirs(root, mode=0o700, exist_ok=True)
        config.option.basetemp = os.path.join(root, "python")


PROGRAMS = {name: os.environ.get(f"{name.upper()}_BINARY") for name in ("tarvok", "vok", "lensplit")}


def _bounded():
    # No program a test starts may write more than 64 MiB to a file.
    resource.setrlimit(resource.RLIMIT_FSIZE, (64 << 20, 64 << 20))


def run(program, *args, cwd=None, stdin=None):
    """Runs a built program: (status, stdout bytes, stderr bytes)."""
    binary = PROGRAMS[program]
    if not binary:
        pytest.skip(f"{program.upper()}_BINARY is not set")
    done = subprocess.run([binary, *args], cwd=cwd, stdin=stdin if stdin is not None else subprocess.DEVNULL,
                          capture_output=True, timeout=60, preexec_fn=_bounded, check=False)
    return done.returncode, done.stdout, done.stderr


def files_under(directory):
    """Every file below `directory`: its relative path, its bytes."""
    found = {}
    for root, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as file:
                found[os.path.relpath(path, directory)] = file.read()
    return found
