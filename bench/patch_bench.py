#!/usr/bin/env python3
"""Measures patching a package: `rezpatcher -pr` side by side with copying the package's bytes
(`cp --reflink=never`) and with the round trip it replaces (`-rd`, the change laid over the
extracted tree, `-dr`), on the `game` package (standard library only).

A save brings the new package to the disk before it replaces the old one; `cp, sync` (a copy,
then `sync` of the copy) shows that cost beside, not judged. The patch changes 3 files of the package and adds 1 file in a new folder. The programs take
turns, after one warm-up round; medians of wall time and the peak RSS are reported with the
ratios -pr/cp and -pr/(-rd + -dr), and whether the targets hold (at scale 1 only). Checks: the
patched package is the same to the byte with one worker and with the default, and extracting it
gives the same tree as the round trip. The exit status is 0 even when a target is missed.

One command from a fresh clone:  python3 bench/patch_bench.py --build
"""

import argparse
import os
import shutil
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_dataset  # noqa: E402
import run_bench  # noqa: E402

# Highest ratios -pr/cp and -pr/(-rd + -dr), with the default workers and with one.
TARGET_TO_COPY = 1.3
TARGET_TO_ROUND_TRIP = 0.2
PATCHED_MSG = b"Program has successfully patched the REZ file!"
MiB = 1024 * 1024


def changed_files(src, count):
    """The first `count` files of the dataset, in a stable order, that are not empty."""
    found = []
    for folder, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            if os.path.getsize(path) > 0:
                found.append(os.path.relpath(path, src))
                if len(found) == count:
                    return found
    raise RuntimeError("the dataset holds fewer than %d files" % count)


def make_patch(src, patch):
    """3 files of the package with other bytes of the same size, and one new file in a new folder."""
    run_bench.remove(patch)
    for rel in changed_files(src, 3):
        with open(os.path.join(src, rel), "rb") as f:
            data = f.read()
        os.makedirs(os.path.dirname(os.path.join(patch, rel)), exist_ok=True)
        with open(os.path.join(patch, rel), "wb") as f:
            f.write(bytes(255 - b for b in data))
    os.makedirs(os.path.join(patch, "added"))
    with open(os.path.join(patch, "added", "new.txt"), "wb") as f:
        f.write(b"a file the package did not hold\n" * 100)


def overlay(patch, tree):
    """Lays the patch over an extracted tree, as a modder does by hand."""
    shutil.copytree(patch, tree, dirs_exist_ok=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--exe", default=os.path.join(run_bench.REPO, "build", "rezpatcher"))
    ap.add_argument("--build", action="store_true", help="build Release into build-bench/ first")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--work", default="/dev/shm/rezbench")
    args = ap.parse_args()
    exe = run_bench.build(os.path.join(run_bench.REPO, "build-bench")) if args.build else args.exe
    exe = os.path.abspath(exe)

    src, files, total = gen_dataset.generate("game", os.path.join(args.work, "data"), args.scale)
    work = os.path.join(args.work, "patch-run")
    run_bench.remove(work)
    os.makedirs(work)
    package = os.path.join(work, "game.rez")
    patch = os.path.join(work, "patch") + os.sep
    make_patch(src, patch)
    launcher = run_bench.Launcher()
    log = os.path.join(work, "console.txt")

    def tool(argv, workers=None, expect=None):
        r = launcher.run([exe] + argv, log, run_bench.ONE_WORKER if workers == 1 else None)
        if expect:
            with open(log, "rb") as f:
                if expect not in f.read():
                    raise RuntimeError("%s did not succeed; see %s" % (argv[0], log))
        return r

    tool(["-dr", src + os.sep, package], expect=run_bench.PACKED_MSG)
    size = os.path.getsize(package)

    def copy():
        run_bench.remove(os.path.join(work, "copy.rez"))
        return [launcher.run(["cp", "--reflink=never", package, os.path.join(work, "copy.rez")])]

    # What a save promises beyond a copy: the new package on the disk before it takes the old one's
    # place. Shown beside, not judged.
    def copy_synced():
        target = os.path.join(work, "copy.rez")
        run_bench.remove(target)
        return [launcher.run(["cp", "--reflink=never", package, target]), launcher.run(["sync", target])]

    def patched(workers):
        def run():
            run_bench.remove(os.path.join(work, "out.rez"))
            return [tool(["-pr", package, patch, os.path.join(work, "out.rez")], workers, PATCHED_MSG)]
        return run

    def round_trip(workers):
        def run():
            tree = os.path.join(work, "tree") + os.sep
            run_bench.remove(tree)
            run_bench.remove(os.path.join(work, "trip.rez"))
            runs = [tool(["-rd", package, tree], workers, run_bench.EXPORTED_MSG)]
            overlay(patch, tree)  # outside the timing: the tool's two commands are measured
            runs.append(tool(["-dr", tree, os.path.join(work, "trip.rez")], workers, run_bench.PACKED_MSG))
            return runs
        return run

    sides = {"cp": copy, "cp, sync": copy_synced, "-pr": patched(None), "-pr 1": patched(1),
             "-rd -dr": round_trip(None), "-rd -dr 1": round_trip(1)}
    names = list(sides)
    times = {name: [] for name in names}
    peaks = {name: 0 for name in names}
    for round_number in range(args.rounds + 1):
        for i in range(len(names)):
            name = names[(i + round_number) % len(names)]
            runs = sides[name]()
            if round_number == 0:
                continue  # warm-up
            times[name].append(sum(r.seconds for r in runs))
            peaks[name] = max(peaks[name], max(r.maxrss_mib for r in runs))
    launcher.close()

    # The same bytes at every worker count; the same members as the round trip gives.
    launcher = run_bench.Launcher()
    patched(1)()
    with open(os.path.join(work, "out.rez"), "rb") as f:
        with_one = f.read()
    patched(None)()
    with open(os.path.join(work, "out.rez"), "rb") as f:
        identical = f.read() == with_one
    del with_one
    tool(["-rd", os.path.join(work, "out.rez"), os.path.join(work, "from-patch") + os.sep],
         expect=run_bench.EXPORTED_MSG)
    launcher.close()
    same_tree = run_bench.compare_trees(os.path.join(work, "from-patch"), os.path.join(work, "tree"))

    median = {name: statistics.median(times[name]) for name in names}
    print("game package: %d files, %.1f MiB; patch: 3 files changed, 1 added in a new folder; "
          "scale %g, %d rounds" % (files, size / MiB, args.scale, args.rounds))
    print("%-10s %8s %9s" % ("", "median s", "peak MiB"))
    for name in names:
        print("%-10s %8.3f %9.1f" % (name, median[name], peaks[name]))
    judged = args.scale == 1.0
    for workers, suffix in ((None, ""), (1, " 1")):
        to_copy = median["-pr" + suffix] / median["cp"]
        to_trip = median["-pr" + suffix] / median["-rd -dr" + suffix]
        verdict = ""
        if judged:
            verdict = "  targets %s" % ("met" if to_copy <= TARGET_TO_COPY and to_trip <= TARGET_TO_ROUND_TRIP
                                        else "MISSED")
        print("-pr%s: %.2f of cp (target %.1f), %.3f of -rd + -dr (target %.1f)%s"
              % (" with one worker" if workers == 1 else "", to_copy, TARGET_TO_COPY, to_trip,
                 TARGET_TO_ROUND_TRIP, verdict))
    if not judged:
        print("(at scale %g the targets are not judged: they are set for the full dataset)" % args.scale)
    print("patched package the same to the byte with one worker and the default: %s"
          % ("yes" if identical else "NO"))
    print("its members the same as the round trip's: %s" % ("yes" if not same_tree else "NO: %s" % same_tree[:3]))


if __name__ == "__main__":
    main()
