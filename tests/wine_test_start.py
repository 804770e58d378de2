#!/usr/bin/env python3
"""Runs a GoogleTest program under Wine, and once more if Wine ended it before
any of its tests could tell a result.

  wine_test_start.py WINE-LOADER PROGRAM [ARGUMENT...]

Now and then a Wine process under load ends at once with a failing status and
no output at all, before the program's main has printed GoogleTest's first
line. Such an end says nothing about the program, so the run is made again,
once, after the first run's output and a line saying why. Every run that
told anything of a test (a failure, a pass, a skip) counts as it stands: a
test that fails, fails. The same tests run natively, under the sanitizers and
under qemu without this second chance.
"""
import subprocess
import sys
import tempfile

# What GoogleTest prints once a test has told a result: its verdicts, and the
# first line of a failure's message ("file(line): error: ..." on Windows).
VERDICTS = (b"[  FAILED  ]", b"[       OK ]", b"[  SKIPPED ]", b"[  PASSED  ]", b"): error: ",
            b": Failure")


def run(command):
    # A file, not a pipe: Wine's helpers may keep a pipe open after the end.
    with tempfile.TemporaryFile() as out:
        status = subprocess.call(command, stdout=out, stderr=subprocess.STDOUT)
        out.seek(0)
        return status, out.read()


def main():
    command = sys.argv[1:]
    status, output = run(command)
    if status != 0 and not any(verdict in output for verdict in VERDICTS):
        sys.stdout.buffer.write(output)
        print("\nwine_test_start.py: the program ended with status %d before any test told a "
              "result (Wine's start under load): once more" % status, flush=True)
        status, output = run(command)
    sys.stdout.buffer.write(output)
    sys.stdout.flush()
    return status


if __name__ == "__main__":
    sys.exit(main())
