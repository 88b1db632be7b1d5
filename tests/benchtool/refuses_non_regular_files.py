#!/usr/bin/python3
"""murkglass-bench refuses a FIFO named like an image at once, as the core routines
do, for every command, instead of waiting for a writer that never comes; a plain
file next to it is still worked on.

    refuses_non_regular_files.py MURKGLASS_BENCH
"""

import os
import subprocess
import sys
import tempfile

# A run that opened the FIFO for reading would wait forever; this is far longer than
# any refusal takes, even on a loaded machine.
PATIENCE = 20

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)


def bench(*args):
    try:
        return subprocess.run([BENCH, *args], capture_output=True, text=True, timeout=PATIENCE)
    except subprocess.TimeoutExpired:
        return None


def main():
    with tempfile.TemporaryDirectory() as work:
        fifo = os.path.join(work, "photo.jpg")
        os.mkfifo(fifo)
        target = os.path.join(work, "view.tmp")
        for args in (["lock", fifo, "key"], ["lock", "--strong", "--limits", "1", "65536", fifo, "key"],
                     ["unlock", fifo, "key"], ["decrypt-to", fifo, target, "key"]):
            run = bench(*args)
            name = " ".join(a if a != fifo else "FIFO" for a in args[:-1] if a != target)
            check(run is not None, f"{name}: ends without waiting on the FIFO")
            if run is not None:
                check(run.returncode == 1 and "not a regular file" in run.stdout,
                      f"{name}: refused as not a regular file ({run.stdout.strip()})")
        check(not os.path.exists(target), "no view file was made")
        plain = os.path.join(work, "plain.png")
        with open(plain, "wb") as f:
            f.write(b"an image")
        run = bench("lock", plain, "key")
        check(run is not None and run.returncode == 0, "a plain file beside it is locked")
    if failures:
        print(f"{len(failures)} failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    BENCH = sys.argv[1]
    sys.exit(main())
