#!/usr/bin/env python3
"""Checks when run_e2e.py gives a failed case a second run under Wine: only
for the two ways Wine itself fails (a start that prints nothing, an end after
Ctrl+C that hangs or crashes with every file right), never natively, never
for a run whose files or text are wrong."""
import signal
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from run_e2e import wine_failure  # noqa: E402

SEGV = -signal.SIGSEGV
ROWS = [
    # name, (windows, status, silent, prints, ctrl_c_sent, more_than_status), second run
    ("a silent start under Wine", (True, 1, True, True, False, True), True),
    ("a silent start with standard output closed", (True, 1, True, True, False, False), True),
    ("silence where the case expects none", (True, 1, True, False, False, True), False),
    ("a run that printed something", (True, 1, False, True, False, True), False),
    ("a silent run stopped at the deadline", (True, None, True, True, False, True), False),
    ("natively, a silent start", (False, 1, True, True, False, True), False),
    ("Ctrl+C, Wine hung, every file right", (True, None, False, True, True, False), True),
    ("Ctrl+C, Wine crashed, every file right", (True, SEGV, False, True, True, False), True),
    ("Ctrl+C, Wine hung, a file wrong", (True, None, False, True, True, True), False),
    ("Ctrl+C, the tool ended with its own status", (True, 1, False, True, True, False), False),
    ("Ctrl+C, ended by another signal", (True, -signal.SIGABRT, False, True, True, False), False),
    ("another signal, hung", (True, None, False, True, False, False), False),
    ("natively, a hang after SIGINT", (False, None, False, True, True, False), False),
]


def main():
    failed = 0
    for name, arguments, want in ROWS:
        got = wine_failure(*arguments) is not None
        if got != want:
            failed += 1
            print("FAIL  %s: second run %s, expected %s" % (name, got, want))
        else:
            print("ok    %s" % name)
    print("\n%d passed, %d failed" % (len(ROWS) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
