"""What the module's tests share: the built programs, run bounded in a
directory of the test's own."""

import os
import resource
import subprocess

import pytest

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
