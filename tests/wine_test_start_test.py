#!/usr/bin/env python3
"""Checks wine_test_start.py with a stand-in for Wine: a program that ended
silently is run once more; one that told a result counts as it stands."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "wine_test_start.py")

# The stand-in counts its runs in a file and plays the row's script: one
# (status, output) per run.
STAND_IN = r"""
import sys
count_file, plays = sys.argv[1], eval(sys.argv[2])
n = int(open(count_file).read() or 0) if __import__("os").path.exists(count_file) else 0
open(count_file, "w").write(str(n + 1))
status, output = plays[min(n, len(plays) - 1)]
sys.stdout.write(output)
sys.exit(status)
"""

ROWS = [
    # name, plays, expected status, expected runs
    ("a silent failing end is run once more", [(3, ""), (0, "[  PASSED  ] 1 test.\n")], 0, 2),
    ("a second silent end fails", [(3, ""), (3, "")], 3, 2),
    ("an end mid-test with no verdict is run once more",
     [(5, "[ RUN      ] A.B\n"), (0, "[ RUN      ] A.B\n[       OK ] A.B\n")], 0, 2),
    ("a told failure counts as it stands", [(1, "x.cpp:3: Failure\n[  FAILED  ] A.B\n"),
                                            (0, "")], 1, 1),
    ("a failure's message before an end mid-test counts",
     [(3, "[ RUN      ] A.B\nC:\\x.cpp(3): error: Value of: f()\n"), (0, "")], 3, 1),
    ("a pass runs once", [(0, "")], 0, 1),
]


def main():
    failed = 0
    for name, plays, want_status, want_runs in ROWS:
        with tempfile.TemporaryDirectory() as work:
            stand_in = os.path.join(work, "stand_in.py")
            count_file = os.path.join(work, "count")
            with open(stand_in, "w") as f:
                f.write(STAND_IN)
            result = subprocess.run([sys.executable, SCRIPT, sys.executable, stand_in, count_file,
                                     repr(plays)], stdout=subprocess.PIPE)
            runs = int(open(count_file).read())
            if (result.returncode, runs) != (want_status, want_runs):
                failed += 1
                print("FAIL  %s: status %d after %d runs, want %d after %d"
                      % (name, result.returncode, runs, want_status, want_runs))
            else:
                print("ok    %s" % name)
    print("\n%d passed, %d failed" % (len(ROWS) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
